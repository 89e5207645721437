// The paths a label takes to the printer applications, sent by CUPS's own
// tools (which prove the rig) and by the Linux module: LPrint's printers
// reached by their URIs, and through the queues of the printer
// applications' cupsd; then the module's printer queries, job states and
// failures against them. What each path delivers is read at the Zebra
// printers behind LPrint. Driven from Linux with a rig started
// --printer-apps in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --printer-apps --host "node 20.20.2 (this machine's)"
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/label-printers.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ippJobs, ipptool, LABELS, printerAppsSuite } from '../../harness/lprint.mjs';
import { cupsSuite, waitFor } from '../../harness/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ipp = (name) => path.join(here, 'ipp', name);
const require = createRequire(import.meta.url);
const printerApps = printerAppsSuite();
const { apps } = printerApps;
const suite = printerApps.skip ? { skip: printerApps.skip } : cupsSuite();
const skip = printerApps.skip || suite.skip;
let b;
if (!skip) {
  // Before the module's first call: libcups reads it once per thread.
  process.env.CUPS_SERVER = apps.cups.socket;
  b = require(suite.modulePath);
}

const ENDED = ['canceled', 'aborted', 'completed'];
const wait = (printer, id) => b.WaitForJobAsync(printer, id, { timeoutMs: 20000, intervalMs: 50 });
// What reached the Zebra printer in jobs after `seq`: each connection's
// bytes, once one has come and the printer has been quiet for a moment, so
// that a second one shows too.
const received = async (printer, seq) => (await apps.jobsAfter(printer, seq, { count: 1, timeoutMs: 5000, settleMs: 300 }))
  .map((job) => job.data);

// cupsd's own record of a job of a queue, as ipptool reads it over its socket.
const cupsdJob = (queue, id) => ippJobs(`ipp://${encodeURIComponent(apps.cups.socket)}/printers/${queue}`, ipp('get-jobs.test'))
  .find((job) => job.id === id);
const lprintJobs = (printer) => ippJobs(printer.uri, ipp('get-jobs.test'));
const ended = (what, read) => waitFor(what, () => {
  const job = read();
  return ENDED.includes(job?.state) && job;
}, 20000);

// Each path, and what must become of a label sent along it: its job's end as
// the sender reads it, the reasons where the sender asks LPrint itself, and
// what reaches the printer: the label byte for byte, or a connection that
// carries nothing (LPrint opens the device for a job it then drops). `to` is
// 'uri' or a queue; `format` the printer's own language unless it names the
// other, or null for none.
const NOTHING = Buffer.alloc(0);
const PATHS = [
  ...['zpl', 'epl'].flatMap((name) => [
    { name: `${name} straight to LPrint by its URI`, printer: name, to: 'uri',
      ends: ['completed'], reasons: ['job-completed-successfully'], arrives: LABELS[name] },
    { name: `${name} through its pass-through queue`, printer: name, to: name, ends: ['completed'], arrives: LABELS[name] },
  ]),
  // A format LPrint cannot print: accepted, then aborted.
  { name: 'zpl with no format, to LPrint', printer: 'zpl', to: 'uri', format: null,
    ends: ['aborted'], reasons: ['aborted-by-system'], arrives: NOTHING },
  { name: 'zpl in the other language\'s format, to LPrint', printer: 'zpl', to: 'uri', format: 'epl',
    ends: ['aborted'], reasons: ['aborted-by-system'], arrives: NOTHING },
  // What users have today: cupsd hands a raw job on as
  // application/octet-stream, which LPrint drops. cupsd's own end for it is
  // completed or canceled from run to run of its ipp backend.
  { name: 'zpl raw to the driverless queue', printer: 'zpl', to: 'driverless', format: null,
    ends: ['completed', 'canceled'], lprintAborts: true, arrives: NOTHING },
];

// How each sender sends `label` to `target` and reads the job's end.
const SENDERS = {
  // ipptool's Print-Job to LPrint's URI; lp to a queue.
  "CUPS's own tools": async (p, { label, target, format }) => {
    if (p.to === 'uri') {
      const [[, id]] = ipptool(target, ipp('print-job.test'),
        { vars: { format: format ?? 'application/octet-stream' }, data: label });
      return ended(`LPrint job ${id} to end`, () => lprintJobs(apps.printers[p.printer]).find((job) => job.id === Number(id)));
    }
    const out = execFileSync('lp', ['-d', target, '-o', format ? `document-format=${format}` : 'raw'],
      { env: apps.cups.env(), encoding: 'utf8', input: label });
    const id = Number(/request id is \S+-(\d+)/.exec(out)[1]);
    return ended(`CUPS job ${id} to end`, () => cupsdJob(target, id));
  },
  'the module': async (p, { label, target, format }) => {
    const sent = Date.now();
    const { id } = await b.SubmitJobAsync(label, target, { documentName: p.name, ...(format && { documentFormat: format }) });
    const job = await wait(target, id);
    assert.deepEqual([job.timedOut, job.done, job.documentName], [false, true, p.name]);
    // Whole seconds, at or after the second it was sent.
    assert.ok(job.completedAt >= Math.floor(sent / 1000) * 1000 && job.completedAt <= Date.now(), `${job.completedAt}`);
    if (p.to !== 'uri') {
      // The module reports cupsd's record, less the reasons no longer current.
      const recorded = cupsdJob(target, id);
      assert.deepEqual([job.state, job.reasons],
        [recorded.state, recorded.reasons.filter((r) => r !== 'processing-to-stop-point' && r !== 'none')]);
    }
    return job;
  },
};

test('each path a label takes, by CUPS\'s own tools and by the module: the job ends as it should and the printer gets what it should', {
  skip: printerApps.skip,
}, async (t) => {
  for (const p of PATHS) {
    for (const [sender, send] of Object.entries(SENDERS)) {
      await t.test(`${p.name}, by ${sender}`, { skip: sender === 'the module' && skip }, async () => {
        const printer = apps.printers[p.printer];
        const target = p.to === 'uri' ? printer.uri : apps.queues[p.to];
        const format = p.format === undefined ? printer.format : p.format && apps.printers[p.format].format;
        const seq = apps.lastJob(printer);
        const lprintBefore = lprintJobs(printer).at(-1)?.id ?? 0;
        const job = await send(p, { label: LABELS[p.printer], target, format });
        assert.ok(p.ends.includes(job.state), job.state);
        if (p.reasons) assert.deepEqual(job.reasons, p.reasons);
        if (p.lprintAborts) {
          const forwarded = await ended('LPrint\'s job for it to end', () => lprintJobs(printer).find((j) => j.id > lprintBefore));
          assert.deepEqual([forwarded.state, forwarded.reasons], ['aborted', ['aborted-by-system']]);
        }
        assert.deepEqual(await received(printer, seq), [p.arrives]);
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

test('LPrint\'s job states and cancel through the job functions, with its printer down', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  await apps.setStatus(printer, { down: true });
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
  await apps.setStatus(printer, { mediaOut: true });
  // LPrint asks the printer again once a second has passed since it last did.
  await waitFor('paper-out', () => b.GetPrinterInfo(printer.uri).status.includes('paper-out'), 15000);
  await apps.setStatus(printer, {});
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
