// The job functions as a program uses them: submit, then wait with a bound,
// and act on the error's code.
import {
  CancelJob,
  CancelJobAsync,
  GetJob,
  GetJobAsync,
  GetJobs,
  GetJobsAsync,
  SubmitJob,
  SubmitJobAsync,
  WaitForJobAsync,
  GetPrinterInfoAsync,
  type Job,
  type JobError,
  type JobState,
  type SubmittedJob,
  type WaitedJob,
} from 'brindlecot';

type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

const exact = [
  <Equal<ReturnType<typeof SubmitJob>, SubmittedJob>>true,
  <Equal<ReturnType<typeof SubmitJobAsync>, Promise<SubmittedJob>>>true,
  <Equal<ReturnType<typeof GetJob>, Job>>true,
  <Equal<ReturnType<typeof GetJobAsync>, Promise<Job>>>true,
  <Equal<ReturnType<typeof GetJobs>, Job[]>>true,
  <Equal<ReturnType<typeof GetJobsAsync>, Promise<Job[]>>>true,
  <Equal<ReturnType<typeof CancelJob>, boolean>>true,
  <Equal<ReturnType<typeof CancelJobAsync>, Promise<boolean>>>true,
  <Equal<ReturnType<typeof WaitForJobAsync>, Promise<WaitedJob>>>true,
  <Equal<Job['completedAt'], Date | null>>true,
  <Equal<Job['documentName'], string | null>>true,
  <Equal<JobState, 'pending' | 'held' | 'processing' | 'stopped' | 'canceled' | 'aborted' | 'completed' | 'unknown'>>true,
];

async function printReceipt(printer: string, receipt: Buffer): Promise<string> {
  try {
    const { id } = await SubmitJobAsync(receipt, printer, { documentName: 'Order 1187' });
    const job = await WaitForJobAsync(printer, id, { timeoutMs: 30000, intervalMs: 500 });
    if (job.timedOut) {
      if (!CancelJob(printer, id)) return GetJob(printer, id).state;
      return `gave up: ${job.message ?? job.reasons.join(', ')}`;
    }
    return job.state;
  } catch (error) {
    const code = (error as JobError).code;
    if (code === 'ERR_PRINTER_NOT_ACCEPTING' || code === 'ERR_SPOOLER_UNAVAILABLE') return 'retry later';
    throw error;
  }
}

const waiting: number = GetJobs('Receipt').filter((job) => job.printerStatus.includes('paused')).length;

// @ts-expect-error the id is a number
GetJob('Receipt', '12');
// @ts-expect-error a wait needs its bound
WaitForJobAsync('Receipt', 12);
// @ts-expect-error a wait needs its bound, intervalMs alone is not one
WaitForJobAsync('Receipt', 12, { intervalMs: 100 });
// @ts-expect-error the document's name is a string
SubmitJob(Buffer.from('x'), 'Receipt', { documentName: 7 });
// @ts-expect-error the document's format is a MIME type, as a string
SubmitJob(Buffer.from('x'), 'Receipt', { documentFormat: true });

// A label straight to a printer application, in the format it says it takes.
async function printLabel(uri: string, zpl: Buffer): Promise<number> {
  const formats: string[] = (await GetPrinterInfoAsync(uri)).documentFormats;
  const documentFormat = formats.find((format) => format === 'application/vnd.zebra-zpl');
  if (!documentFormat) throw new Error(`${uri} takes ${formats.join(', ')}`);
  return (await SubmitJobAsync(zpl, uri, { documentName: 'Label 7', documentFormat })).id;
}
// @ts-expect-error no such state
export const badState: JobState = 'printing';

void [exact, printReceipt, waiting, printLabel];
