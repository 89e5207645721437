'use strict';
// WatchPrinters end to end on the simulated spooler: the package's face over
// the native watch and the Windows engine, driven by the spooler's own
// changes. Each case runs with change notifications and where there are none
// (FindFirstPrinterChangeNotification failing as Wine's stub does: polling),
// which must give the same events. Every wait is for the event a step caused,
// under the test's overall timeout; none decides an order by time.
const test = require('node:test');
const assert = require('node:assert/strict');
const { setImmediate: nextTurn } = require('node:timers/promises');
const target = require('../../harness/target');
const { recordEvents, printerNow } = require('../../harness/watch-events');

const { sim, brindlecot: b } = target;
const skip = target.skipUnless('printerSetup', 'jobStatus', 'faultInjection', 'handleCount', 'blockedCalls');
// Generous: only a watch that never reports runs into it.
const timeout = 30000;
const P = 'brindlecot watched printer';
const Q = 'brindlecot other printer';
const MODES = ['notify', 'polling'];

const PRINTER_STATUS = {
  paused: 0x1, error: 0x2, paperOut: 0x10, offline: 0x80, notAvailable: 0x1000, doorOpen: 0x400000,
};
const PRINTER_ATTRIBUTE_LOCAL = 0x40;
const PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;
const JOB_STATUS = { paused: 0x1, error: 0x2, deleting: 0x4, spooling: 0x8, printing: 0x10, printed: 0x80 };
const RPC_S_SERVER_UNAVAILABLE = 1722;
const receipt = Buffer.from('\x1b@watched\n');

const type = (wanted) => (event) => event.type === wanted;
const printerEvent = (name) => (event) => event.type === 'printer' && event.name === name;
const jobEvent = (id) => (event) => event.type === 'job' && event.id === id;
const withType = (wanted, fields) => ({ type: wanted, ...fields });

// Every watcher a test opens is closed after it, and nothing is left open.
const opened = [];
test.afterEach(() => {
  if (!sim) return;
  sim.releaseCalls();
  opened.splice(0).forEach((watcher) => watcher.close());
  assert.deepEqual(sim.openNotifications(), { changes: 0, events: 0, infos: 0 }, 'a watch left something open');
});
target.checkHandlesClosedAfterEach(test);

// A watcher in `mode`: where it is 'polling' the spooler sends no
// notifications, as under Wine.
function open(mode, printers, options = {}) {
  if (mode === 'polling') sim.failNext('FindFirstPrinterChangeNotification', 0);
  const watcher = b.WatchPrinters(printers, { intervalMs: 20, ...options });
  opened.push(watcher);
  return { watcher, heard: recordEvents(watcher) };
}

async function started(mode, printers, options) {
  const watch = open(mode, printers, options);
  await watch.heard.next(type('ready'));
  assert.equal(watch.watcher.mode, mode);
  return watch;
}

const WATCHING = [['named', [P]], ['every printer', null]];

for (const mode of MODES) {
  for (const [what, printers] of WATCHING) {
    test(`${mode}, ${what}: each status change is one printer event, as GetPrinterInfo has it then`, { skip, timeout }, async () => {
      sim.reset();
      sim.addPrinter(P, {});
      sim.addPrinter(Q, { status: PRINTER_STATUS.paused });
      const { heard } = await started(mode, printers);
      const s = PRINTER_STATUS;
      const changes = [
        [s.paused, ['paused']],
        [s.paperOut, ['paper-out']],
        [s.offline, ['offline']],
        [s.doorOpen, ['door-open']],
        [0, ['offline'], PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE],
        [s.paused | s.paperOut | s.doorOpen, ['paused', 'paper-out', 'door-open']],
        [s.error | s.notAvailable, ['error', 'not-available']],
        [0, []],
      ];
      const first = heard.events.length;
      for (const [bits, words, attributes = PRINTER_ATTRIBUTE_LOCAL] of changes) {
        sim.setPrinterStatus(P, bits, { attributes });
        const event = await heard.next(printerEvent(P));
        assert.deepEqual(event.status, words);
        assert.deepEqual(event, printerNow(b, P));
      }
      // One event per change, and none for the printer that did not change.
      assert.deepEqual(heard.events.slice(first).map((event) => [event.type, event.name, event.status.join()]),
        changes.map(([, words]) => ['printer', P, words.join()]));
    });
  }

  // A job is submitted while its EndDocPrinter is held, so that the watch
  // reads it while it is only being written (GetJob: processing, spooling),
  // which it does not tell: the job's first state is pending, once it is
  // whole. Then the spooler moves it.
  const JOB_PATHS = [
    ['printed', [[JOB_STATUS.printing, 'processing'], [JOB_STATUS.printed, 'completed']]],
    ['held, released, printed, then out of the queue', [
      [JOB_STATUS.paused, 'held'], [0, 'pending'], [JOB_STATUS.printing, 'processing'],
      [JOB_STATUS.printed, 'completed'], ['remove', null],
    ]],
    ['stopped by an error, then deleted', [[JOB_STATUS.error, 'stopped'], [JOB_STATUS.deleting, 'canceled']]],
    ['out of the queue while printing (its end is GetJob\'s)', [[JOB_STATUS.printing, 'processing'], ['remove', 'unknown']]],
    ['printing page after page (one state)', [
      [JOB_STATUS.printing, 'processing', 'Printing page 1'], [JOB_STATUS.printing, null, 'Printing page 2'],
      [JOB_STATUS.printed, 'completed'],
    ]],
    ['changed after its end (nothing more)', [[JOB_STATUS.printed, 'completed'], [JOB_STATUS.printing, null], ['remove', null]]],
  ];
  for (const [what, steps] of JOB_PATHS) {
    test(`${mode}: a job ${what}: each state once, in order, as GetJob has it then`, { skip, timeout }, async () => {
      sim.reset();
      sim.addPrinter(P, {});
      const { heard } = await started(mode, [P]);
      sim.blockCalls('EndDocPrinter', { count: 1 });
      const submitted = b.SubmitJobAsync(receipt, P, { documentName: 'Order 12' });
      const expected = [];
      const check = async (id, state) => {
        const event = await heard.next(jobEvent(id));
        assert.equal(event.state, state);
        const { type: word, ...job } = event;
        assert.deepEqual(job, b.GetJob(P, id));
        expected.push(state);
        return event;
      };
      // A change of the printer after a step that gives no event: the read
      // that reports it reads the queue too, so a job event the step caused
      // would have come by then.
      let witnesses = 0;
      const witness = async () => {
        witnesses += 1;
        sim.setPrinterStatus(P, witnesses % 2 ? PRINTER_STATUS.paused : 0);
        await heard.next(printerEvent(P));
      };
      assert.ok(sim.awaitBlocked('EndDocPrinter', 1));
      // The simulator numbers jobs from 1 after a reset.
      const written = b.GetJob(P, 1);
      assert.deepEqual([written.state, written.reasons], ['processing', ['spooling']]);
      await witness();
      sim.releaseCalls('EndDocPrinter');
      const { id } = await submitted;
      assert.equal(id, 1);
      await check(id, 'pending');
      for (const [bits, state, pStatus] of steps) {
        if (bits === 'remove') sim.removeJob(id);
        else sim.setJobStatus(id, bits, { pStatus });
        if (state) await check(id, state);
        else await witness();
      }
      await witness();
      assert.deepEqual(heard.events.filter(jobEvent(id)).map((event) => event.state), expected);
    });
  }

  const STARTS = [
    ['named, with jobs', [P, Q], {}, true],
    ['every printer, with jobs', null, {}, true],
    ['named, without jobs', [P, Q], { jobs: false }, false],
  ];
  for (const [what, printers, options, withJobs] of STARTS) {
    test(`${mode}, ${what}: the start is each printer's state and its unfinished jobs, then ready`, { skip, timeout }, async () => {
      sim.reset();
      sim.addPrinter(P, { status: PRINTER_STATUS.paperOut, jobs: 3 });
      sim.addPrinter(Q, { status: PRINTER_STATUS.paused | PRINTER_STATUS.offline });
      const waiting = b.SubmitJob(receipt, P, { documentName: 'waiting' });
      const printing = b.SubmitJob(receipt, P, { documentName: 'printing' });
      const printed = b.SubmitJob(receipt, P, { documentName: 'printed' });
      const held = b.SubmitJob(receipt, Q, { documentName: 'held' });
      sim.setJobStatus(printing.id, JOB_STATUS.printing, { pStatus: 'Printing page 3' });
      sim.setJobStatus(printed.id, JOB_STATUS.printed);
      sim.setJobStatus(held.id, JOB_STATUS.paused);
      const job = (id, printer) => withType('job', b.GetJob(printer, id));
      const expected = [
        printerNow(b, P),
        ...(withJobs ? [job(waiting.id, P), job(printing.id, P)] : []),
        printerNow(b, Q),
        ...(withJobs ? [job(held.id, Q)] : []),
        { type: 'ready' },
      ];
      const { heard } = await started(mode, printers, options);
      assert.deepEqual(heard.events, expected);
    });
  }

  // Windows may print a job while it is still written (its default): then
  // it is told at once. Only being written when the watch starts, it is no
  // part of the start.
  test(`${mode}: a job being written is told once it prints or is whole, at the start too`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    sim.blockCalls('EndDocPrinter', { count: 1 });
    const submitted = b.SubmitJobAsync(receipt, P, { documentName: 'Order 13' });
    assert.ok(sim.awaitBlocked('EndDocPrinter', 1));
    const { heard } = await started(mode, [P]);
    assert.deepEqual(heard.events, [printerNow(b, P), { type: 'ready' }]);
    // The simulator numbers jobs from 1 after a reset.
    sim.setJobStatus(1, JOB_STATUS.spooling | JOB_STATUS.printing);
    const { type: word, ...printing } = await heard.next(jobEvent(1));
    assert.deepEqual(printing, b.GetJob(P, 1));
    assert.deepEqual([printing.state, printing.reasons], ['processing', ['spooling', 'printing']]);
    sim.releaseCalls('EndDocPrinter');
    const { id } = await submitted;
    sim.setJobStatus(id, JOB_STATUS.printed);
    await heard.next((event) => jobEvent(id)(event) && event.done);
    assert.deepEqual(heard.events.filter(jobEvent(id)).map((event) => event.state), ['processing', 'completed']);
  });

  test(`${mode}, every printer: a printer added is added, then its state; one deleted is removed, and its unfinished job ends unknown`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    const { heard } = await started(mode, null);
    sim.addPrinter(Q, { status: PRINTER_STATUS.doorOpen });
    assert.deepEqual(await heard.next(type('added')), { type: 'added', name: Q });
    assert.deepEqual(await heard.next(() => true), printerNow(b, Q));
    const { id } = b.SubmitJob(receipt, Q);
    await heard.next((event) => jobEvent(id)(event) && event.state === 'pending');
    sim.removePrinter(Q);
    assert.deepEqual(await heard.next(() => true), { type: 'removed', name: Q });
    const end = await heard.next(() => true);
    assert.deepEqual([end.type, end.id, end.printer, end.state, end.done], ['job', id, Q, 'unknown', true]);
    // What GetJob says of it now.
    assert.throws(() => b.GetJob(Q, id), (error) => {
      assert.equal(error.code, 'ERR_PRINTER_NOT_FOUND');
      assert.equal(end.message, error.message);
      return true;
    });
    // And the printer that stayed was never reported again.
    assert.equal(heard.events.filter(printerEvent(P)).length, 1);
  });

  test(`${mode}, named: a printer deleted is removed; added again, it is added and read`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    const { heard } = await started(mode, [P]);
    sim.removePrinter(P);
    assert.deepEqual(await heard.next(() => true), { type: 'removed', name: P });
    sim.addPrinter(P, { status: PRINTER_STATUS.paused });
    assert.deepEqual(await heard.next(() => true), { type: 'added', name: P });
    assert.deepEqual(await heard.next(() => true), printerNow(b, P));
  });
}

test('polling where the spooler lists no jobs (Wine\'s EnumJobsW): the jobs this process started are asked for by id', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  sim.addPrinter(Q, {});
  // EnumJobsW fails from now on without a code, as Wine's stub does.
  sim.failNext('EnumJobsW', 0, { count: 1000000 });
  const gone = b.SubmitJob(receipt, P, { documentName: 'gone before the start' });
  sim.removeJob(gone.id);
  const waiting = b.SubmitJob(receipt, P, { documentName: 'waiting at the start' });
  const job = (printer, id) => withType('job', b.GetJob(printer, id));
  const { heard } = await started('polling', [P, Q]);
  assert.deepEqual(heard.events, [printerNow(b, P), job(P, waiting.id), printerNow(b, Q), { type: 'ready' }]);

  const ordered = b.SubmitJob(receipt, P, { documentName: 'ordered' });
  assert.deepEqual(await heard.next(jobEvent(ordered.id)), job(P, ordered.id));
  const other = b.SubmitJob(receipt, Q, { documentName: 'on the other printer' });
  assert.deepEqual(await heard.next(jobEvent(other.id)), job(Q, other.id));
  sim.setJobStatus(ordered.id, JOB_STATUS.printing);
  assert.deepEqual(await heard.next(jobEvent(ordered.id)), job(P, ordered.id));
  sim.removeJob(ordered.id);
  const end = await heard.next(jobEvent(ordered.id));
  assert.deepEqual([end.state, end.done], ['unknown', true]);
  assert.deepEqual(end, job(P, ordered.id));

  assert.throws(() => b.GetJobs(P), /^Error: EnumJobsW failed: /, 'the spooler listed jobs after all');
  assert.deepEqual(heard.events.filter((event) => event.type === 'job').map((event) => [event.printer, event.id, event.state]), [
    [P, waiting.id, 'pending'], [P, ordered.id, 'pending'], [Q, other.id, 'pending'], [P, ordered.id, 'processing'],
    [P, ordered.id, 'unknown'],
  ]);
});

// A wake-up that carries no info, or whose info was lost, is still a reason
// to read: a change that no notification told is not missed.
const WAKES = [
  ['a change the spooler does not notify, then a wake-up without info', () => {
    sim.setPrinterStatus(P, PRINTER_STATUS.paused, { quiet: true });
    sim.wakeWithoutInfo(P);
  }],
  ['a change whose read says the info was discarded: the refresh', () => {
    sim.discardNext();
    sim.setPrinterStatus(P, PRINTER_STATUS.paused);
  }],
  ['more changes than the spooler keeps, unread: the refresh', () => {
    // The watch is held inside its read of the first change while 300 more
    // pile up beyond the 256 the change handle keeps.
    sim.blockCalls('FindNextPrinterChangeNotification', { count: 1 });
    sim.setPrinterStatus(P, PRINTER_STATUS.offline);
    assert.ok(sim.awaitBlocked('FindNextPrinterChangeNotification', 1));
    for (let i = 0; i < 300; ++i) sim.setPrinterStatus(P, i % 2 ? PRINTER_STATUS.offline : PRINTER_STATUS.paperOut);
    sim.setPrinterStatus(P, PRINTER_STATUS.paused);
    sim.releaseCalls('FindNextPrinterChangeNotification');
  }],
];
for (const [what, step] of WAKES) {
  test(`notify, ${what}: the state after it, and the changes after that`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    const { heard } = await started('notify', [P]);
    step();
    await heard.next((event) => printerEvent(P)(event) && event.status.join() === 'paused');
    // Notifications still come: the handle was not left muted.
    sim.setPrinterStatus(P, PRINTER_STATUS.doorOpen);
    assert.deepEqual(await heard.next(printerEvent(P)), printerNow(b, P));
  });
}

test('polling: a change the spooler does not notify is read at the next interval', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  const { heard } = await started('polling', [P]);
  sim.setPrinterStatus(P, PRINTER_STATUS.paused, { quiet: true });
  assert.deepEqual(await heard.next(printerEvent(P)), printerNow(b, P));
});

// A spooler that stops answering mid-watch: the read that meets the failure
// is held until the watch's pause after it is held too, so that the test
// changes things during the outage, then lets the watch try again.
const OUTAGES = [
  ['notify', 'named', [P], 'GetPrinterW'],
  ['notify', 'named', [P], 'EnumJobsW'],
  ['notify', 'named', [P], 'FindNextPrinterChangeNotification'],
  ['notify', 'every printer', null, 'EnumPrintersW'],
  ['notify', 'every printer', null, 'GetPrinterW'],
  ['polling', 'named', [P], 'GetPrinterW'],
  ['polling', 'every printer', null, 'EnumPrintersW'],
];
for (const [mode, what, printers, call] of OUTAGES) {
  test(`${mode}, ${what}: ${call} failing with RPC_S_SERVER_UNAVAILABLE is unreachable, then reachable and what changed meanwhile`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    sim.addPrinter(Q, {});
    const { id } = b.SubmitJob(receipt, P, { documentName: 'during the outage' });
    sim.setJobStatus(id, JOB_STATUS.printing);
    const { watcher, heard } = await started(mode, printers);

    sim.blockCalls(call, { count: 1 });
    sim.failNext(call, RPC_S_SERVER_UNAVAILABLE);
    sim.setPrinterStatus(P, PRINTER_STATUS.paused);
    assert.ok(sim.awaitBlocked(call, 1), `the watch did not call ${call}`);
    // The first wait after the failure is the pause before the next try.
    sim.blockCalls('WaitForMultipleObjects', { count: 1 });
    sim.releaseCalls(call);
    const lost = await heard.next(() => true);
    assert.deepEqual(Object.keys(lost), ['type', 'code', 'message']);
    assert.deepEqual([lost.type, lost.code], ['unreachable', 'ERR_SPOOLER_UNAVAILABLE']);
    assert.match(lost.message, new RegExp(`^${call} failed: \\S`));

    assert.ok(sim.awaitBlocked('WaitForMultipleObjects', 1));
    sim.setPrinterStatus(P, PRINTER_STATUS.paperOut);
    sim.setJobStatus(id, JOB_STATUS.printed);
    if (!printers) sim.removePrinter(Q);
    sim.releaseCalls('WaitForMultipleObjects');

    // The try after the pause reads everything again, in the batch that
    // says reachable: every event of it has been heard once that one is.
    assert.deepEqual(await heard.next(() => true), { type: 'reachable' });
    const job = withType('job', b.GetJob(P, id));
    assert.equal(job.state, 'completed');
    assert.deepEqual(heard.rest(), [...(printers ? [] : [{ type: 'removed', name: Q }]), printerNow(b, P), job]);
    assert.equal(watcher.mode, mode);
  });
}

test('a FindFirstPrinterChangeNotification that fails with an RPC code is an outage, not a spooler without notifications', { skip, timeout }, async () => {
  sim.reset();
  sim.addPrinter(P, {});
  sim.failNext('FindFirstPrinterChangeNotification', RPC_S_SERVER_UNAVAILABLE);
  const { watcher, heard } = open('notify', [P]);
  await heard.next(type('ready'));
  assert.deepEqual(heard.events.map((event) => event.type), ['unreachable', 'reachable', 'printer', 'ready']);
  assert.equal(heard.events[0].code, 'ERR_SPOOLER_UNAVAILABLE');
  assert.match(heard.events[0].message, /^FindFirstPrinterChangeNotification failed: \S/);
  assert.equal(watcher.mode, 'notify');
  sim.setPrinterStatus(P, PRINTER_STATUS.paused);
  assert.deepEqual(await heard.next(printerEvent(P)), printerNow(b, P));
});

// close() where the watch waits: for a change, for the interval, in the
// pause after an outage. Nothing is left open once it returns, no event
// comes after it, and a loop waiting on the watcher ends.
const WAITS = [
  ['for a change', () => started('notify', [P])],
  ['for the interval', () => started('polling', [P], { intervalMs: 3600000 })],
  ['in the pause after an outage', async () => {
    // The first wait of a watch that cannot reach the spooler is that pause.
    sim.failNext('OpenPrinterW', RPC_S_SERVER_UNAVAILABLE);
    sim.blockCalls('WaitForMultipleObjects', { count: 1 });
    const watch = open('notify', [P]);
    await watch.heard.next(type('unreachable'));
    assert.ok(sim.awaitBlocked('WaitForMultipleObjects', 1));
    return watch;
  }],
];
for (const [what, begin] of WAITS) {
  test(`close while the watch waits ${what}`, { skip, timeout }, async () => {
    sim.reset();
    sim.addPrinter(P, {});
    const { watcher, heard } = await begin();
    const witness = await started('notify', [P]);
    sim.releaseCalls();
    const loop = (async () => {
      const types = [];
      for await (const event of watcher) types.push(event.type);
      return types;
    })();
    const count = heard.events.length;
    watcher.close();
    // Its thread is joined: only the witness's watch is left.
    assert.deepEqual(sim.openNotifications(), { changes: 1, events: 1, infos: 0 });
    assert.equal(sim.openHandles(), 1);
    assert.ok(Array.isArray(await loop));
    sim.setPrinterStatus(P, PRINTER_STATUS.paused);
    await witness.heard.next((event) => printerEvent(P)(event) && event.status.join() === 'paused');
    await nextTurn();
    assert.equal(heard.events.length, count);
  });
}
