// WatchPrinters on LPrint 1.1.0's ZPL printer through its ipp:// URI
// (harness/lprint.mjs: LPrint in its network namespace, a Zebra stand-in
// as its device), by long poll: LPrint holds each Get-Notifications until
// something happens, so a label's job is told to its end sooner than the
// watcher's interval. LPrint reads its device only when asked and tells no
// event of it: the watcher asks at each interval while a request is held,
// so the Zebra's media out and back, as GetPrinterInfo says them, come
// before the hold (30 s) would have ended.
//   node --test test/cups/watch-lprint.test.mjs   (root; BRINDLECOT_RIG_DIR: a rig with --printer-apps to use its LPrint)
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import test from 'node:test';
import { watchSuite } from '../../harness/watch-cups.mjs';
import { printerAppsSuite, startPrinterApps, stopPrinterApps } from '../../harness/lprint.mjs';

const require = createRequire(import.meta.url);
const { printerNow, recordEvents } = require('../../harness/watch-events.js');
const { modulePath, skip, rigDir } = watchSuite('LPrint\'s network namespace');
// A job's events come within round trips; the media within an interval,
// shorter than LPrint's hold.
const JOB_INTERVAL_MS = 5000;
const MEDIA_INTERVAL_MS = 1000;
const LPRINT_HOLD_MS = 30000;

let apps;
let brindlecot;
let uri;
if (!skip) {
  ({ apps } = printerAppsSuite());
  if (!apps) {
    apps = await startPrinterApps(rigDir);
    test.after(() => stopPrinterApps(rigDir));
  }
  uri = apps.printers.zpl.uri;
  const { addWatch } = require('../../lib/watch');
  brindlecot = addWatch(require(modulePath));
}

function watch(t, intervalMs) {
  const watcher = brindlecot.WatchPrinters([uri], { intervalMs });
  t.after(() => watcher.close());
  return { watcher, ...recordEvents(watcher) };
}

test('a label\'s job: each state once, in order, to completed as GetJob says, sooner than an interval', { skip }, async (t) => {
  const w = watch(t, JOB_INTERVAL_MS);
  await w.next((e) => e.type === 'ready');
  assert.equal(w.watcher.mode, 'long-poll');
  const sent = Date.now();
  const { id } = await brindlecot.SubmitJobAsync(Buffer.from('^XA^FO50,50^FDwatched^FS^XZ\n'), uri,
    { documentName: 'watched label', documentFormat: 'application/vnd.zebra-zpl' });
  const end = await w.next((e) => e.type === 'job' && e.id === id && e.done);
  const took = Date.now() - sent;
  const states = w.events.filter((e) => e.type === 'job' && e.id === id).map((e) => e.state);
  assert.deepEqual(states, [...new Set(states)]);
  assert.equal(states.at(-1), 'completed');
  assert.ok(states.every((state) => ['held', 'pending', 'processing', 'completed'].includes(state)), states.join());
  assert.deepEqual(end, { type: 'job', ...await brindlecot.GetJobAsync(uri, id) });
  assert.equal(w.watcher.mode, 'long-poll');
  // Told before the interval came round: each answer is asked again at once.
  assert.ok(took < JOB_INTERVAL_MS, `after ${took} ms`);
});

test('the Zebra\'s media out and back: paper-out and its end, as GetPrinterInfo says, before a hold ends', { skip, timeout: 180000 }, async (t) => {
  t.after(() => apps.setStatus('zpl', {}));
  const w = watch(t, MEDIA_INTERVAL_MS);
  await w.next((e) => e.type === 'ready');
  for (const [status, out] of [[{ mediaOut: true }, true], [{}, false]]) {
    await apps.setStatus('zpl', status);
    const changed = Date.now();
    const event = await w.next((e) => e.type === 'printer' && e.status.includes('paper-out') === out);
    assert.ok(Date.now() - changed < LPRINT_HOLD_MS);
    assert.deepEqual(event, printerNow(brindlecot, uri));
  }
  assert.equal(w.watcher.mode, 'long-poll');
});
