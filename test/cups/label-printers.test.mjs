// The Linux module against printer applications: LPrint's printers reached
// by their URIs, and through the queues of the printer applications' cupsd.
// What each path delivers is read at the Zebra printers behind LPrint.
// Driven from Linux with a rig started --printer-apps in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --printer-apps --host "node 20.20.2 (this machine's)"
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/label-printers.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { printerAppsSuite } from '../../harness/lprint.mjs';
import { cupsSuite, sleep, waitFor } from '../../harness/index.mjs';
import { DOWN_POLL_MS } from '../../harness/zebra-printer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const suite = cupsSuite();
const printerApps = suite.skip ? {} : printerAppsSuite();
const skip = suite.skip || printerApps.skip;
const { apps } = printerApps;
let b;
if (!skip) {
  // Before the module's first call: libcups reads it once per thread.
  process.env.CUPS_SERVER = apps.cups.socket;
  b = require(suite.modulePath);
}

const ALL_BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
const LABELS = {
  zpl: Buffer.concat([Buffer.from('^XA^FO50,50^A0N,40,40^FDbrindlecot^FS^XZ\n'), ALL_BYTES]),
  epl: Buffer.concat([Buffer.from('N\nA50,50,0,3,1,1,N,"brindlecot"\nP1\n'), ALL_BYTES]),
};
const wait = (printer, id) => b.WaitForJobAsync(printer, id, { timeoutMs: 20000, intervalMs: 50 });
// What reached the Zebra printer in jobs after `seq`: each connection's bytes.
const received = async (printer, seq) => (await apps.jobsAfter(printer, seq, { count: 1, timeoutMs: 5000, settleMs: 300 }))
  .map((job) => job.data);

// cupsd's own record of a job of a queue, as ipptool reads it.
function cupsdJob(queue, id) {
  const uri = `ipp://${encodeURIComponent(apps.cups.socket)}/printers/${queue}`;
  const out = execFileSync('ipptool', ['-t', uri, path.join(here, 'ipp', 'get-jobs.test')], { encoding: 'utf8' });
  const jobs = [];
  for (const [, name, value] of out.matchAll(/^\s+([\w-]+) \([^)]*\) = (.*)$/gm)) {
    if (name === 'job-id') jobs.push({ id: Number(value) });
    else if (name === 'job-state') jobs.at(-1).state = value;
    else if (name === 'job-state-reasons') jobs.at(-1).reasons = value.split(',');
  }
  return jobs.find((job) => job.id === id);
}

test('each printer\'s own language, every byte value, straight to LPrint by its URI and through a pass-through queue', { skip }, async (t) => {
  for (const name of ['zpl', 'epl']) {
    const printer = apps.printers[name];
    for (const [what, target] of [['straight', printer.uri], ['through cupsd', apps.queues[name]]]) {
      await t.test(`${name} ${what}`, async () => {
        const seq = apps.lastJob(printer);
        const { id } = await b.SubmitJobAsync(LABELS[name], target, { documentName: `${name} label`, documentFormat: printer.format });
        const job = await wait(target, id);
        assert.deepEqual([job.state, job.timedOut, job.documentName], ['completed', false, `${name} label`]);
        assert.ok(job.completedAt > new Date(Date.now() - 60000), `${job.completedAt}`);
        assert.deepEqual(await received(printer, seq), [LABELS[name]]);
      });
    }
  }
});

test('what LPrint says it takes is each printer\'s documentFormats; a queue\'s are what cupsd reports for it', { skip }, async () => {
  const info = (name) => b.GetPrinterInfo(name);
  const zpl = info(apps.printers.zpl.uri);
  const epl = await b.GetPrinterInfoAsync(apps.printers.epl.uri);
  assert.ok(zpl.documentFormats.includes('application/vnd.zebra-zpl'), zpl.documentFormats.join());
  assert.ok(!zpl.documentFormats.includes('application/vnd.eltron-epl'), zpl.documentFormats.join());
  assert.ok(epl.documentFormats.includes('application/vnd.eltron-epl'), epl.documentFormats.join());
  assert.ok(!epl.documentFormats.includes('application/vnd.zebra-zpl'), epl.documentFormats.join());
  assert.deepEqual([zpl.name, zpl.portName, zpl.datatype, zpl.isNetwork, zpl.isDefault, zpl.driverVersion],
    [apps.printers.zpl.uri, apps.printers.zpl.uri, 'application/octet-stream', true, false, null]);
  // The driverless queue knows no label language; the pass-through ones do.
  assert.ok(!info(apps.queues.driverless).documentFormats.includes('application/vnd.zebra-zpl'));
  assert.ok(info(apps.queues.zpl).documentFormats.includes('application/vnd.zebra-zpl'));
});

test('a job LPrint cannot print ends aborted with its reasons, never completed, and nothing reaches the printer', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  for (const [what, options] of [['no format', {}], ['the other language', { documentFormat: apps.printers.epl.format }]]) {
    await t.test(what, async () => {
      const seq = apps.lastJob(printer);
      const { id } = b.SubmitJob(LABELS.zpl, printer.uri, options);
      const job = await wait(printer.uri, id);
      assert.deepEqual([job.state, job.reasons, job.done], ['aborted', ['aborted-by-system'], true]);
      assert.deepEqual((await received(printer, seq)).map((data) => data.length), [0]);
    });
  }
});

test('a label language the queue does not take is refused at once with ERR_FORMAT_UNSUPPORTED: no job is made', { skip }, async () => {
  const queue = apps.queues.driverless;
  const before = b.GetPrinterInfo(queue);
  const seq = apps.lastJob(apps.printers.zpl);
  await assert.rejects(b.SubmitJobAsync(LABELS.zpl, queue, { documentFormat: 'application/vnd.zebra-zpl' }), (error) => {
    assert.equal(error.code, 'ERR_FORMAT_UNSUPPORTED');
    assert.match(error.message, new RegExp(`^Print-Job failed: the printer ${queue} does not take application/vnd\\.zebra-zpl `
      + `\\(the printer takes ${before.documentFormats.join(', ').replace(/[.+]/g, '\\$&')}\\)$`));
    return true;
  });
  assert.deepEqual(await received(apps.printers.zpl, seq), []);
  assert.equal(b.GetPrinterInfo(queue).jobs, before.jobs);
});

test('a printer that answers the Print-Job that it does not take the format: ERR_FORMAT_UNSUPPORTED, naming those it takes', { skip }, async () => {
  // cupsd, asked by the driverless queue's own URI, is such a printer.
  const queue = apps.queues.driverless;
  const uri = `ipp://${encodeURIComponent(apps.cups.socket)}/printers/${queue}`;
  const { documentFormats } = await b.GetPrinterInfoAsync(uri);
  assert.deepEqual(documentFormats, b.GetPrinterInfo(queue).documentFormats);
  const before = b.GetJobs(uri).length;
  const escaped = (text) => text.replace(/[.+*?^$()[\]{}|\\/]/g, '\\$&');
  await assert.rejects(b.SubmitJobAsync(LABELS.zpl, uri, { documentFormat: 'application/vnd.zebra-zpl' }), {
    code: 'ERR_FORMAT_UNSUPPORTED',
    // cupsd's own words, then the formats.
    message: new RegExp(`^Print-Job failed: Unsupported (document-)?format "application/vnd\\.zebra-zpl"\\. `
      + `${escaped(`(the printer takes ${documentFormats.join(', ')})`)}$`),
  });
  assert.equal(b.GetJobs(uri).length, before);
});

test('a raw job to the driverless queue: the wait ends as cupsd records the job, and no byte reaches the printer', { skip }, async () => {
  // cupsd hands it on as application/octet-stream, which LPrint drops; its
  // own end for the job is completed or canceled from run to run of the ipp
  // backend. The module reports cupsd's record, its reasons included.
  const queue = apps.queues.driverless;
  const seq = apps.lastJob(apps.printers.zpl);
  const { id } = await b.SubmitJobAsync(LABELS.zpl, queue);
  const job = await wait(queue, id);
  const recorded = cupsdJob(queue, id);
  assert.equal(job.state, recorded.state);
  assert.deepEqual(job.reasons, recorded.reasons.filter((r) => r !== 'processing-to-stop-point' && r !== 'none'));
  assert.deepEqual((await received(apps.printers.zpl, seq)).map((data) => data.length), [0]);
});

test('LPrint\'s job states and cancel through the job functions, with its printer down', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  apps.setStatus(printer, { down: true });
  await sleep(3 * DOWN_POLL_MS);
  const { id } = b.SubmitJob(LABELS.zpl, printer.uri, { documentName: 'held label', documentFormat: printer.format });
  const processing = await waitFor('the job to be processing', () => {
    const job = b.GetJob(printer.uri, id);
    return job.state === 'processing' && job;
  });
  assert.deepEqual([processing.id, processing.printer, processing.documentName, processing.reasons],
    [id, printer.uri, 'held label', ['job-printing']]);
  assert.deepEqual(b.GetJobs(printer.uri).map((job) => [job.id, job.state]), [[id, 'processing']]);
  await waitFor('LPrint to read its printer stopped', () => b.GetPrinterInfo(printer.uri).status.includes('paused'));
  assert.equal(await b.CancelJobAsync(printer.uri, id), true);
  const job = await wait(printer.uri, id);
  assert.deepEqual([job.state, job.reasons], ['canceled', ['job-canceled-by-user']]);
  assert.equal(b.CancelJob(printer.uri, id), false);
  assert.deepEqual(b.GetJobs(printer.uri), []);
  // An id LPrint never gave is unknown, not an error.
  assert.equal(b.GetJob(printer.uri, 2147483000).state, 'unknown');
});

test('media out at the Zebra printer reads in GetPrinterInfo of its URI', { skip }, async (t) => {
  // LPrint asks ZPL printers only (~HQES).
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  apps.setStatus(printer, { mediaOut: true });
  // LPrint asks the printer again once a second has passed since it last did.
  await waitFor('paper-out', () => b.GetPrinterInfo(printer.uri).status.includes('paper-out'), 15000);
  apps.setStatus(printer, {});
  await waitFor('ready again', () => b.GetPrinterInfo(printer.uri).status.length === 0, 15000);
});

test('a printer URI\'s failures carry their code and name the printer', { skip }, async () => {
  const port = apps.printers.zpl.uri.replace(/^ipp:\/\/127\.0\.0\.1:(\d+)\/.*$/, '$1');
  const missing = `ipp://127.0.0.1:${port}/ipp/print/none`;
  const closed = 'ipp://127.0.0.1:1/ipp/print/zpl';
  for (const [uri, code] of [[missing, 'ERR_PRINTER_NOT_FOUND'], [closed, 'ERR_SPOOLER_UNAVAILABLE']]) {
    for (const call of [() => b.GetPrinterInfoAsync(uri), () => b.GetJobsAsync(uri), () => b.GetJobAsync(uri, 1),
      () => b.SubmitJobAsync(LABELS.zpl, uri, { documentFormat: 'application/vnd.zebra-zpl' })]) {
      await assert.rejects(call(), (error) => error.code === code && error.message.includes(uri), `${uri} ${call}`);
    }
  }
});
