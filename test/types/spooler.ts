// A print server's Spooler as a program uses it: settings checked by type,
// the module's functions on it, and its settings read-only.
import { Spooler, SubmitJobAsync, type Encryption, type JobError, type SpoolerSettings } from 'brindlecot';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

const settings: SpoolerSettings = { server: 'printhost:631', encryption: 'required', user: 'till', password: 'secret', timeoutMs: 5000 };
const spooler = new Spooler(settings);
const local = new Spooler();
const { SubmitJobAsync: submit } = spooler;

const exact = [
  <Equal<typeof spooler.SubmitJobAsync, typeof SubmitJobAsync>>true,
  <Equal<typeof submit, typeof SubmitJobAsync>>true,
  <Equal<typeof spooler.server, string | undefined>>true,
  <Equal<typeof spooler.encryption, Encryption | undefined>>true,
  <Equal<typeof local.timeoutMs, number | undefined>>true,
];

async function printAtTheServer(receipt: Buffer): Promise<number | string> {
  try {
    const { id } = await submit(receipt, 'label', { documentName: 'Order 1187' });
    return id;
  } catch (error) {
    const code = (error as JobError).code;
    // The server did not confirm: look for the job before sending it again.
    if (code === 'ERR_TIMEOUT') {
      const jobs = await spooler.GetJobsAsync('label');
      return jobs.some((job) => job.documentName === 'Order 1187') ? 'queued' : 'resend';
    }
    return code;
  }
}

// @ts-expect-error read-only
spooler.server = 'elsewhere';
// @ts-expect-error no password property
void spooler.password;
// @ts-expect-error an encryption there is not
new Spooler({ encryption: 'always' });
// @ts-expect-error no such setting
new Spooler({ servr: 'printhost' });

void exact;
void printAtTheServer;
