// The rig's printer applications, proven with CUPS's own tools (ipptool,
// lp) before any test of the module relies on them: LPrint passes each
// printer's own language through byte for byte and drops what it cannot
// print, the queues of the rig's cupsd do what users meet today, and the
// Zebra printers' media control reads as LPrint reports it. Driven from
// Linux with a rig started --printer-apps in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --printer-apps --host "node 20.20.2 (this machine's)"
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/printer-apps.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { printerAppsSuite } from '../../harness/lprint.mjs';
import { sleep, waitFor } from '../../harness/proc.mjs';
import { DOWN_POLL_MS } from '../../harness/zebra-printer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { skip, apps } = printerAppsSuite();
const ENDED = ['canceled', 'aborted', 'completed'];

// Every byte value after a label, so that nothing on the way may read it as text.
const ALL_BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
const LABELS = {
  zpl: Buffer.concat([Buffer.from('^XA^FO50,50^A0N,40,40^FDbrindlecot^FS^XZ\n'), ALL_BYTES]),
  epl: Buffer.concat([Buffer.from('N\nA50,50,0,3,1,1,N,"brindlecot"\nP1\n'), ALL_BYTES]),
};

function tempFile(t, name, data) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-apps-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  fs.writeFileSync(file, data);
  return file;
}

// ipptool with one of ./ipp/*.test; the attributes it displays, in order,
// as [name, value] pairs.
function ipptool(uri, testName, { vars = {}, file } = {}) {
  const args = ['-t', ...Object.entries(vars).flatMap(([k, v]) => ['-d', `${k}=${v}`]),
    ...(file ? ['-f', file] : []), uri, path.join(here, 'ipp', testName)];
  const out = execFileSync('ipptool', args, { encoding: 'utf8' });
  return [...out.matchAll(/^\s+([\w-]+) \([^)]*\) = (.*)$/gm)].map((m) => [m[1], m[2]]);
}

// The jobs ipptool's Get-Jobs lists, as { id, state, reasons }.
function jobsOf(uri) {
  const jobs = [];
  for (const [name, value] of ipptool(uri, 'get-jobs.test')) {
    if (name === 'job-id') jobs.push({ id: Number(value) });
    else if (name === 'job-state') jobs.at(-1).state = value;
    else if (name === 'job-state-reasons') jobs.at(-1).reasons = value.split(',');
  }
  return jobs;
}

const lprintJob = (printer, id) => jobsOf(printer.uri).find((job) => job.id === id);
const lastLprintJob = (printer) => jobsOf(printer.uri).at(-1);

// A queue of the printer applications' cupsd as ipptool addresses it: the
// host of the URI is cupsd's socket.
const queueUri = (queue) => `ipp://${encodeURIComponent(apps.cups.socket)}/printers/${queue}`;

const waitEnded = (what, read) => waitFor(what, () => {
  const job = read();
  return ENDED.includes(job?.state) && job;
}, 20000);

function printStraight(printer, data, format, t) {
  const [[, id]] = ipptool(printer.uri, 'print-job.test', { vars: { format }, file: tempFile(t, 'job', data) });
  return waitEnded(`LPrint job ${id} to end`, () => lprintJob(printer, Number(id)));
}

// lp to a queue; the queue's job once it has ended.
function lp(t, queue, data, options) {
  const out = execFileSync('lp', ['-d', queue, ...options, tempFile(t, 'job', data)], { env: apps.cups.env(), encoding: 'utf8' });
  const id = Number(/request id is \S+-(\d+)/.exec(out)[1]);
  return waitEnded(`CUPS job ${id} to end`, () => jobsOf(queueUri(queue)).find((job) => job.id === id));
}

// The jobs the printer received after `seq`, once one has come and the
// printer has been quiet for a moment: a second one shows too.
const received = (printer, seq) => apps.jobsAfter(printer, seq, { count: 1, timeoutMs: 5000, settleMs: 300 });

test('LPrint listens on the machine only at 127.0.0.1, through the relay', { skip }, () => {
  const listeners = execFileSync('ss', ['-Hltn', `sport = :${apps.port}`], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/)[3]);
  assert.deepEqual(listeners, [`127.0.0.1:${apps.port}`]);
});

test('each printer\'s own language, every byte value, goes straight to LPrint and arrives unchanged', { skip }, async (t) => {
  for (const name of ['zpl', 'epl']) {
    await t.test(name, async (t) => {
      const printer = apps.printers[name];
      const seq = apps.lastJob(printer);
      const job = await printStraight(printer, LABELS[name], printer.format, t);
      assert.deepEqual([job.state, job.reasons], ['completed', ['job-completed-successfully']]);
      // One job, however many status queries LPrint made meanwhile.
      assert.deepEqual((await received(printer, seq)).map((j) => j.data), [LABELS[name]]);
    });
  }
});

test('a format LPrint cannot print is accepted, then aborted, and no byte reaches the printer', { skip }, async (t) => {
  for (const format of ['application/octet-stream', apps.printers.epl.format]) {
    await t.test(format, async (t) => {
      const printer = apps.printers.zpl;
      const seq = apps.lastJob(printer);
      const job = await printStraight(printer, LABELS.zpl, format, t);
      assert.deepEqual([job.state, job.reasons], ['aborted', ['aborted-by-system']]);
      // LPrint opens the device for the job and closes it unwritten.
      assert.deepEqual((await received(printer, seq)).map((j) => j.data.length), [0]);
    });
  }
});

test('a raw job to the driverless queue on LPrint is dropped: LPrint aborts it and no byte arrives', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  const seq = apps.lastJob(printer);
  const before = lastLprintJob(printer)?.id ?? 0;
  const job = await lp(t, apps.queues.driverless, LABELS.zpl, ['-o', 'raw']);
  // cupsd's own end for it differs from run to run of its ipp backend
  // (completed or canceled): the test holds to what reached the printer.
  assert.ok(['completed', 'canceled'].includes(job.state), job.state);
  const forwarded = await waitEnded('LPrint\'s job for it to end', () => jobsOf(printer.uri).find((j) => j.id > before));
  assert.deepEqual([forwarded.state, forwarded.reasons], ['aborted', ['aborted-by-system']]);
  assert.deepEqual((await received(printer, seq)).map((j) => j.data.length), [0]);
});

test('a queue without a driver passes its printer\'s language through byte for byte', { skip }, async (t) => {
  for (const name of ['zpl', 'epl']) {
    await t.test(name, async (t) => {
      const printer = apps.printers[name];
      const seq = apps.lastJob(printer);
      const job = await lp(t, apps.queues[name], LABELS[name], ['-o', `document-format=${printer.format}`]);
      assert.equal(job.state, 'completed');
      assert.deepEqual((await received(printer, seq)).map((j) => j.data), [LABELS[name]]);
    });
  }
});

test('what the Zebra printer reports reads in LPrint\'s printer-state-reasons, and clears when it is ready', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  // LPrint asks the printer again once a second has passed since it last did.
  const reasonsBecome = (reasons) => waitFor(`printer-state-reasons ${reasons}`, () => {
    const state = Object.fromEntries(ipptool(printer.uri, 'printer-state.test'));
    return state['printer-state-reasons'].split(',').sort().join(',') === reasons && state;
  }, 15000);
  for (const [status, reasons] of [
    [{ mediaOut: true }, 'media-empty'],
    [{ ribbonOut: true }, 'marker-supply-empty,other'],
    [{ headOpen: true }, 'other'],
    [{ paused: true }, 'offline'],
  ]) {
    await t.test(Object.keys(status)[0], async () => {
      apps.setStatus(printer, status);
      // Jobs are still sent: the printer stays idle.
      assert.equal((await reasonsBecome(reasons))['printer-state'], 'idle');
      apps.setStatus(printer, {});
      await reasonsBecome('none');
    });
  }
});

test('with its printer down a job waits processing and LPrint reads stopped; back up, the job arrives', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  apps.setStatus(printer, { down: true });
  await sleep(3 * DOWN_POLL_MS);
  const seq = apps.lastJob(printer);
  const [[, id]] = ipptool(printer.uri, 'print-job.test',
    { vars: { format: printer.format }, file: tempFile(t, 'job', LABELS.zpl) });
  const waiting = await waitFor('the job to be processing', () => {
    const job = lprintJob(printer, Number(id));
    return job?.state === 'processing' && job;
  });
  assert.deepEqual(waiting.reasons, ['job-printing']);
  await waitFor('LPrint to read its printer stopped',
    () => Object.fromEntries(ipptool(printer.uri, 'printer-state.test'))['printer-state'] === 'stopped');
  apps.setStatus(printer, {});
  // LPrint tries the device again every 5 s.
  const job = await waitEnded(`LPrint job ${id} to end`, () => lprintJob(printer, Number(id)));
  assert.equal(job.state, 'completed');
  assert.deepEqual((await received(printer, seq)).map((j) => j.data), [LABELS.zpl]);
});

