'use strict';
// OpenPrinterWatch, the native watch the public watcher is built on, against
// the simulated spooler: its batches, their shapes, one call to script for a
// burst, close, the handle's ref and unref, a watch closed by the end of its
// worker or by the collection of its handle. Every wait is for the
// observation or the event a step caused, never for time.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');
const { setImmediate: nextTurn } = require('node:timers/promises');
const v8 = require('node:v8');
const vm = require('node:vm');
const { Worker } = require('node:worker_threads');
const target = require('../../harness/target');

// The native module itself: the face a program sees has WatchPrinters instead.
const b = require(target.modulePath);
const { sim } = target;
const skip = target.skipUnless('printerSetup', 'faultInjection', 'handleCount', 'blockedCalls');
// Generous: only a watch that never reports runs into it.
const timeout = 20000;
const P = 'brindlecot watched printer';
const PRINTER_STATUS_PAUSED = 0x1;
const PRINTER_STATUS_PAPER_OUT = 0x10;
const PRINTER_STATUS_OFFLINE = 0x80;
const JOB_STATUS_PRINTING = 0x10;
const RPC_S_SERVER_UNAVAILABLE = 1722;
const receipt = Buffer.from('\x1b@watched\n');

// What a watch reported, and a cursor over it: next(match) resolves with the
// first observation after the one it found before.
function collector() {
  const seen = [];
  const batches = [];
  let cursor = 0;
  let check = () => {};
  return {
    seen,
    batches,
    onBatch(batch) {
      batches.push(batch);
      seen.push(...batch);
      check();
    },
    next(match) {
      return new Promise((resolve) => {
        check = () => {
          for (let i = cursor; i < seen.length; ++i) {
            if (match(seen[i])) {
              cursor = i + 1;
              check = () => {};
              resolve(seen[i]);
              return;
            }
          }
        };
        check();
      });
    },
  };
}

const kind = (wanted) => (seen) => seen.kind === wanted;
const printerWith = (name, ...status) => (seen) =>
  seen.kind === 'printer' && seen.name === name && seen.status.join() === status.join();

// Every watch a test opens is closed after it.
const opened = [];
function open(printers, options, onBatch, via = b) {
  const handle = via.OpenPrinterWatch(printers, { jobs: true, intervalMs: 50, ...options }, onBatch);
  opened.push(handle);
  return handle;
}

test.afterEach(() => {
  if (!sim) return;
  sim.releaseCalls();
  opened.splice(0).forEach((handle) => handle.close());
  const left = sim.openNotifications();
  assert.deepEqual(left, { changes: 0, events: 0, infos: 0 }, 'a watch left something open');
});
target.checkHandlesClosedAfterEach(test);

test('batches bring each printer and job as GetPrinterInfo and GetJob give them', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const watched = collector();
  const handle = open([P], {}, watched.onBatch);
  assert.equal(handle.mode, 'notify');
  assert.deepEqual(Object.keys(handle), ['mode']);

  assert.deepEqual(await watched.next(kind('printer')), { kind: 'printer', name: P, status: [], message: null, jobs: 0 });
  assert.deepEqual(await watched.next(kind('snapshot')), { kind: 'snapshot', printers: [P] });

  sim.setPrinterStatus(P, PRINTER_STATUS_PAPER_OUT);
  const paperOut = await watched.next(printerWith(P, 'paper-out'));
  assert.deepEqual(paperOut.status, b.GetPrinterInfo(P).status);

  const { id } = b.SubmitJob(receipt, P, { documentName: 'Order 7' });
  await watched.next((seen) => seen.kind === 'job' && seen.id === id && seen.state === 'pending');
  sim.setJobStatus(id, JOB_STATUS_PRINTING, { pStatus: 'Printing page 1' });
  const printing = await watched.next((seen) => seen.kind === 'job' && seen.message === 'Printing page 1');
  const { kind: word, ...job } = printing;
  assert.equal(word, 'job');
  assert.deepEqual(job, b.GetJob(P, id));
  assert.equal(job.state, 'processing');
  sim.removeJob(id);
  const gone = await watched.next((seen) => seen.kind === 'job' && seen.id === id && seen.state === 'unknown');
  assert.equal(gone.done, true);
});

test('a burst reaches script in one call', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const watched = collector();
  open([P], {}, watched.onBatch);
  await watched.next(kind('snapshot'));
  const calls = watched.batches.length;

  // The script thread stays busy while the watch reads three changes. A read
  // stopped in EnumJobsW has the printer's state already, so the next change
  // can be made.
  const bursts = [PRINTER_STATUS_PAUSED, PRINTER_STATUS_PAPER_OUT, PRINTER_STATUS_OFFLINE];
  for (const [i, status] of bursts.entries()) {
    sim.blockCalls('EnumJobsW', { count: 1 });
    sim.setPrinterStatus(P, status);
    assert.ok(sim.awaitBlocked('EnumJobsW', 1));
    // The wait after the last read: its observation is queued by then.
    if (i === bursts.length - 1) sim.blockCalls('WaitForMultipleObjects', { count: 1 });
    sim.releaseCalls('EnumJobsW');
  }
  assert.ok(sim.awaitBlocked('WaitForMultipleObjects', 1), 'the last read was not reported');
  sim.releaseCalls();

  await watched.next(printerWith(P, 'offline'));
  assert.equal(watched.batches.length, calls + 1);
  assert.deepEqual(watched.batches.at(-1).map((seen) => seen.status.join()), ['paused', 'paper-out', 'offline']);
});

test('close() stops the watch at once: nothing open, no batch after it', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const [closed, witness] = [collector(), collector()];
  const closing = open([P], {}, closed.onBatch);
  open([P], {}, witness.onBatch);
  await closed.next(kind('snapshot'));
  await witness.next(kind('snapshot'));
  assert.deepEqual(sim.openNotifications(), { changes: 2, events: 2, infos: 0 });

  closing.close();
  // Its thread is joined before close() returns.
  assert.deepEqual(sim.openNotifications(), { changes: 1, events: 1, infos: 0 });
  const seenBefore = closed.seen.length;
  closing.close();
  closing.unref();
  closing.ref();
  assert.equal(closing.mode, 'notify');

  sim.setPrinterStatus(P, PRINTER_STATUS_PAPER_OUT);
  await witness.next(printerWith(P, 'paper-out'));
  await nextTurn();
  assert.equal(closed.seen.length, seenBefore);
});

test('a watch closed inside its own callback gets nothing more', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const witness = collector();
  let calls = 0;
  const handle = open([P], {}, () => {
    calls += 1;
    handle.close();
  });
  open([P], {}, witness.onBatch);
  await witness.next(kind('snapshot'));
  while (calls === 0) await nextTurn();
  sim.setPrinterStatus(P, PRINTER_STATUS_PAPER_OUT);
  await witness.next(printerWith(P, 'paper-out'));
  await nextTurn();
  assert.equal(calls, 1);
});

test('where the spooler sends no notifications the watch polls, with the same observations', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  // Wine's FindFirstPrinterChangeNotification: no handle, and no reason.
  sim.failNext('FindFirstPrinterChangeNotification', 0);
  const watched = collector();
  const handle = open([P], {}, watched.onBatch);
  await watched.next(kind('snapshot'));
  assert.equal(handle.mode, 'polling');
  assert.equal(sim.openNotifications().changes, 0);
  sim.setPrinterStatus(P, PRINTER_STATUS_PAPER_OUT);
  await watched.next(printerWith(P, 'paper-out'));
  const { id } = b.SubmitJob(receipt, P);
  await watched.next((seen) => seen.kind === 'job' && seen.id === id && seen.state === 'pending');
});

test('every printer, and a Spooler watches its own server', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  sim.addServer('printhost');
  sim.addPrinter('label', { server: 'printhost', shared: true });
  const [local, remote] = [collector(), collector()];
  open(null, {}, local.onBatch);
  open(undefined, { timeoutMs: 5000 }, remote.onBatch, new b.Spooler({ server: 'printhost' }));
  assert.deepEqual(await local.next(kind('snapshot')), { kind: 'snapshot', printers: [P] });
  assert.deepEqual(await remote.next(kind('snapshot')), { kind: 'snapshot', printers: ['\\\\printhost\\label'] });

  sim.setPrinterStatus('\\\\printhost\\label', PRINTER_STATUS_PAPER_OUT);
  await remote.next(printerWith('\\\\printhost\\label', 'paper-out'));
  sim.addPrinter('Labels 2', {});
  assert.deepEqual(await local.next(kind('printer')), { kind: 'printer', name: 'Labels 2', status: [], message: null, jobs: 0 });
  sim.removePrinter(P);
  assert.deepEqual(await local.next(kind('removed')), { kind: 'removed', name: P });
});

test('an unreachable spooler is an observation, then reachable and read again', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  sim.failNext('OpenPrinterW', RPC_S_SERVER_UNAVAILABLE);
  const watched = collector();
  open([P], {}, watched.onBatch);
  const lost = await watched.next(kind('unreachable'));
  assert.equal(lost.code, 'ERR_SPOOLER_UNAVAILABLE');
  assert.match(lost.message, /^OpenPrinterW failed: \S/);
  assert.deepEqual(await watched.next(kind('reachable')), { kind: 'reachable' });
  await watched.next(printerWith(P));
  await watched.next(kind('snapshot'));
});

test('arguments it cannot take are refused with ERR_INVALID_ARGUMENT', { skip }, () => {
  const noop = () => {};
  const cases = [
    ['printers a string', [P, {}, noop], TypeError],
    ['a name no string', [[7], {}, noop], TypeError],
    ['options a number', [[P], 3, noop], TypeError],
    ['jobs a string', [[P], { jobs: 'yes' }, noop], TypeError],
    ['intervalMs a string', [[P], { intervalMs: '5' }, noop], TypeError],
    ['no callback', [[P], {}], TypeError],
    ['a blank name', [[''], {}, noop], Error],
    ['a NUL in a name', [['a\0b'], {}, noop], Error],
    ['intervalMs 0', [[P], { intervalMs: 0 }, noop], Error],
    ['timeoutMs a fraction', [[P], { timeoutMs: 1.5 }, noop], Error],
  ];
  for (const [what, args, type] of cases) {
    assert.throws(() => b.OpenPrinterWatch(...args), (error) => {
      assert.equal(error.constructor, type, what);
      assert.equal(error.code, 'ERR_INVALID_ARGUMENT', what);
      return true;
    });
  }
});

test('a worker that ends closes its watches', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const b = require(workerData.module);
    globalThis.handle = b.OpenPrinterWatch([workerData.printer], { jobs: true, intervalMs: 50 },
      () => parentPort.postMessage('batch'));
  `, { eval: true, workerData: { module: target.modulePath, printer: P } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.equal(sim.openNotifications().changes, 1);
  await worker.terminate();
  assert.deepEqual(sim.openNotifications(), { changes: 0, events: 0, infos: 0 });
  assert.equal(sim.openHandles(), 0);
});

test('a handle collected without close() closes its watch', { skip, timeout }, async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  sim.reset();
  sim.addPrinter(P, {});
  // Nothing keeps the handle: the callback does not reach it.
  b.OpenPrinterWatch([P], { jobs: true, intervalMs: 50 }, () => {});
  assert.equal(sim.openNotifications().events, 1, 'the watch has its stop event');
  const open = () => Object.values(sim.openNotifications()).some((count) => count !== 0);
  while (open()) {
    gc();
    await nextTurn();
  }
});

// A node of its own, with the simulator and a watch whose callback is
// `onBatch`, then `steps`: how it ended.
function child(onBatch, steps = '') {
  const simModule = path.join(path.dirname(target.modulePath), 'spooler_sim.node');
  const code = `
    const sim = require(${JSON.stringify(simModule)});
    const b = require(${JSON.stringify(target.modulePath)});
    sim.addPrinter('P', {});
    const handle = b.OpenPrinterWatch(['P'], { jobs: true, intervalMs: 50 }, ${onBatch});
    ${steps}
  `;
  return new Promise((resolve) => {
    execFile(process.execPath, ['-e', code], { timeout }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

test('a new watch keeps the process alive until closed; an unref\'d one lets it exit', { skip, timeout }, async () => {
  const closeAtFirst = '() => { console.log(\'batch\'); handle.close(); }';
  // Kept alive until the first batch closes it.
  assert.deepEqual(await child(closeAtFirst), { code: 0, stdout: 'batch\n', stderr: '' });
  assert.deepEqual(await child(closeAtFirst, 'handle.unref(); handle.ref();'), { code: 0, stdout: 'batch\n', stderr: '' });
  // Exits by itself, the watch closed as the process ends.
  assert.equal((await child(closeAtFirst, 'handle.unref();')).code, 0);
});

test('a callback that throws is the process\'s uncaught exception', { skip, timeout }, async () => {
  const ended = await child('() => { throw new Error(\'the listener broke\'); }');
  assert.equal(ended.code, 1);
  assert.match(ended.stderr, /Error: the listener broke/);
});
