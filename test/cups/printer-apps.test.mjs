// The rig's printer applications, proven with CUPS's own tools (ipptool)
// before any test of the module relies on them: LPrint listens only where
// the relay makes it reachable, the Zebra printers' media control reads as
// LPrint reports it, and a job waits while its printer is down. What each
// path of a label delivers, by these tools and by the module, is proven in
// label-printers.test.mjs. Driven from Linux with a rig started
// --printer-apps in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --printer-apps --host "node 20.20.2 (this machine's)"
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/printer-apps.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ippJobs, ipptool, LABELS, printerAppsSuite } from '../../harness/lprint.mjs';
import { waitFor } from '../../harness/proc.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ipp = (name) => path.join(here, 'ipp', name);
const { skip, apps } = printerAppsSuite();
const ENDED = ['canceled', 'aborted', 'completed'];

const lprintJob = (printer, id) => ippJobs(printer.uri, ipp('get-jobs.test')).find((job) => job.id === id);

const waitEnded = (what, read) => waitFor(what, () => {
  const job = read();
  return ENDED.includes(job?.state) && job;
}, 20000);

// The jobs the printer received after `seq`, once one has come and the
// printer has been quiet for a moment: a second one shows too.
const received = (printer, seq) => apps.jobsAfter(printer, seq, { count: 1, timeoutMs: 5000, settleMs: 300 });

test('LPrint listens on the machine only at 127.0.0.1, through the relay', { skip }, () => {
  const listeners = execFileSync('ss', ['-Hltn', `sport = :${apps.port}`], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/)[3]);
  assert.deepEqual(listeners, [`127.0.0.1:${apps.port}`]);
});

test('what the Zebra printer reports reads in LPrint\'s printer-state-reasons, and clears when it is ready', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  // LPrint asks the printer again once a second has passed since it last did.
  const reasonsBecome = (reasons) => waitFor(`printer-state-reasons ${reasons}`, () => {
    const state = Object.fromEntries(ipptool(printer.uri, ipp('printer-state.test')));
    return state['printer-state-reasons'].split(',').sort().join(',') === reasons && state;
  }, 15000);
  for (const [status, reasons] of [
    [{ mediaOut: true }, 'media-empty'],
    [{ ribbonOut: true }, 'marker-supply-empty,other'],
    [{ headOpen: true }, 'other'],
    [{ paused: true }, 'offline'],
  ]) {
    await t.test(Object.keys(status)[0], async () => {
      await apps.setStatus(printer, status);
      // Jobs are still sent: the printer stays idle.
      assert.equal((await reasonsBecome(reasons))['printer-state'], 'idle');
      await apps.setStatus(printer, {});
      await reasonsBecome('none');
    });
  }
});

test('with its printer down a job waits processing and LPrint reads stopped; back up, the job arrives', { skip }, async (t) => {
  const printer = apps.printers.zpl;
  t.after(() => apps.setStatus(printer, {}));
  await apps.setStatus(printer, { down: true });
  const seq = apps.lastJob(printer);
  const [[, id]] = ipptool(printer.uri, ipp('print-job.test'), { vars: { format: printer.format }, data: LABELS.zpl });
  const waiting = await waitFor('the job to be processing', () => {
    const job = lprintJob(printer, Number(id));
    return job?.state === 'processing' && job;
  });
  assert.deepEqual(waiting.reasons, ['job-printing']);
  await waitFor('LPrint to read its printer stopped',
    () => Object.fromEntries(ipptool(printer.uri, ipp('printer-state.test')))['printer-state'] === 'stopped');
  await apps.setStatus(printer, {});
  // LPrint tries the device again every 5 s.
  const job = await waitEnded(`LPrint job ${id} to end`, () => lprintJob(printer, Number(id)));
  assert.equal(job.state, 'completed');
  assert.deepEqual((await received(printer, seq)).map((j) => j.data), [LABELS.zpl]);
});

