'use strict';
// Watchers over a long life on the simulated spooler: a thousand opened and
// closed leave no thread, handle or notification behind; a hundred open at
// once each get their events; one that reads 100,000 events keeps its memory
// flat; an unref'd one lets its process exit. Threads are counted in
// /proc/self/task, handles and notifications by the simulator.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const v8 = require('node:v8');
const vm = require('node:vm');
const target = require('../../harness/target');

const { sim, brindlecot: b } = target;
const skip = target.skipUnless('printerSetup', 'faultInjection', 'handleCount', 'callJournal')
  || (process.platform !== 'linux' && 'threads are counted in /proc/self/task');
const timeout = 300000;
const P = 'brindlecot watched printer';
const Q = 'brindlecot other printer';
const PAUSED = 0x1;
const PAPER_OUT = 0x10;
const MiB = 2 ** 20;
const underAsan = /libasan|clang_rt\.asan/.test(process.env.LD_PRELOAD ?? '');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const threads = () => fs.readdirSync('/proc/self/task').length;
const nothingOpen = { changes: 0, events: 0, infos: 0 };

// A joined thread may stay listed while the kernel reaps it: its end is
// waited for, under the test's timeout.
async function threadsBackTo(count) {
  while (threads() > count) await sleep(10);
  assert.equal(threads(), count);
}

function fresh() {
  sim.reset();
  sim.addPrinter(P, {});
  sim.addPrinter(Q, {});
}

// Resolves with the watcher once it says ready.
const ready = (watcher) => new Promise((resolve) => watcher.once('ready', () => resolve(watcher)));

// The kinds of watch opened in turn: named and every printer, with
// notifications and polling (FindFirstPrinterChangeNotification failing
// for the next one, as Wine's stub does).
const KINDS = [
  ['named', [P], false],
  ['two named', [P, Q], false],
  ['every printer', null, false],
  ['named, polling', [P], true],
  ['every printer, polling', null, true],
];
// Every watcher is closed after its test, even one that failed.
const opened = [];
test.afterEach(() => {
  opened.splice(0).forEach((watcher) => watcher.close());
});

function openKind(i) {
  const [, printers, polling] = KINDS[i % KINDS.length];
  if (polling) sim.failNext('FindFirstPrinterChangeNotification', 0);
  const watcher = b.WatchPrinters(printers, { intervalMs: 20 });
  opened.push(watcher);
  return watcher;
}

test.before(async () => {
  if (skip) return;
  // The worker pool and anything else the first calls start, before any
  // thread is counted.
  fresh();
  await b.GetPrinterInfoAsync(P);
  await ready(openKind(0)).then((watcher) => watcher.close());
});

test('1,000 watchers opened and closed leave no thread, handle or notification open', { skip, timeout }, async () => {
  fresh();
  const before = threads();
  const rounds = 50;
  const perRound = 20;
  for (let round = 0; round < rounds; ++round) {
    const watchers = Array.from({ length: perRound }, (_, i) => openKind(round * perRound + i));
    // Half closed before their first read is done, half once ready.
    watchers.filter((_, i) => i % 2).forEach((watcher) => watcher.close());
    await Promise.all(watchers.filter((_, i) => i % 2 === 0).map(ready));
    watchers.forEach((watcher) => watcher.close());
    assert.equal(sim.openHandles(), 0, `round ${round}`);
    assert.deepEqual(sim.openNotifications(), nothingOpen, `round ${round}`);
  }
  await threadsBackTo(before);
});

test('100 watchers open at once: one thread each, every one gets its events, and closing them frees it all', { skip, timeout }, async () => {
  fresh();
  const before = threads();
  // One after the other, so that each polling one meets the failure meant
  // for it.
  const watchers = [];
  for (let i = 0; i < 100; ++i) watchers.push(await ready(openKind(i)));
  assert.equal(threads(), before + 100);
  const modes = watchers.map((watcher) => watcher.mode);
  assert.equal(modes.filter((mode) => mode === 'polling').length, 40);
  assert.equal(modes.filter((mode) => mode === 'notify').length, 60);

  const heard = watchers.map((watcher) => new Promise((resolve) => {
    watcher.on('printer', (event) => {
      if (event.name === P && event.status.join() === 'paused') resolve(event);
    });
  }));
  sim.setPrinterStatus(P, PAUSED);
  const { status, message, jobs } = b.GetPrinterInfo(P);
  for (const event of await Promise.all(heard)) {
    assert.deepEqual(event, { type: 'printer', name: P, status, message, jobs });
  }

  watchers.forEach((watcher) => watcher.close());
  assert.equal(sim.openHandles(), 0);
  assert.deepEqual(sim.openNotifications(), nothingOpen);
  await threadsBackTo(before);
});

// Everything the process holds that could grow with the events: the script
// heap after collection, the C heap (the engine's and the binding's
// batches), and RSS. The simulator's journal of calls is emptied first: it
// is the test's, and it grows with every call.
async function measure() {
  sim.clearJournal();
  for (let round = 0; round < 3; ++round) {
    gc();
    await sleep(10);
  }
  sim.trimMemory();
  return { script: process.memoryUsage().heapUsed, native: sim.heapInUse(), rss: process.memoryUsage().rss };
}

test('a watcher whose 100,000 events are read keeps its memory flat', { skip: skip || target.skipUnless('memoryStats'), timeout }, async (t) => {
  fresh();
  const watcher = b.WatchPrinters([P]);
  opened.push(watcher);
  let heard = 0;
  watcher.on('printer', () => {
    heard += 1;
  });
  const events = watcher[Symbol.asyncIterator]();
  const read = async (count) => {
    for (let i = 0; i < count;) {
      const { value } = await events.next();
      if (value.type !== 'printer') continue;
      i += 1;
      // Each change waits for the event of the one before, so every one is
      // read rather than replaced by the next.
      sim.setPrinterStatus(P, (heard % 2) ? PAUSED : PAPER_OUT);
      if (i % 10000 === 0) sim.clearJournal();
    }
  };
  await read(1); // the start
  await read(10000);
  const warm = await measure();
  await read(90000);
  const later = await measure();
  watcher.close();
  assert.ok(heard >= 100001);

  const mib = (n) => `${(n / MiB).toFixed(1)} MiB`;
  t.diagnostic(`after 10,000 events: script heap ${mib(warm.script)}, C heap ${mib(warm.native)}, RSS ${mib(warm.rss)}; ` +
    `after 100,000: ${mib(later.script)}, ${mib(later.native)}, ${mib(later.rss)}`);
  if (underAsan) return; // ASan's quarantine holds freed memory on purpose
  // An event kept (a hundred bytes and more, in script or in C) would add
  // 9 MiB and more over the 90,000; the slack is for what settles late.
  for (const key of ['script', 'native']) {
    assert.ok(later[key] <= warm[key] * 1.5 + 2 * MiB, `${key}: ${mib(warm[key])} then ${mib(later[key])}`);
  }
  assert.ok(later.rss <= warm.rss * 1.5, `RSS: ${mib(warm.rss)} then ${mib(later.rss)}`);
});

// A node of its own with the simulator and one watcher, running `steps`:
// how it ended, and what it printed.
function child(mode, steps) {
  const code = `
    const { sim, brindlecot } = require(${JSON.stringify(path.join(__dirname, '../../harness/target'))});
    sim.addPrinter('P', {});
    if (${JSON.stringify(mode)} === 'polling') sim.failNext('FindFirstPrinterChangeNotification', 0);
    const watcher = brindlecot.WatchPrinters(['P'], { intervalMs: 20 });
    watcher.on('ready', () => console.log('ready', watcher.mode));
    ${steps}
  `;
  return new Promise((resolve) => {
    execFile(process.execPath, ['-e', code], { timeout: 60000, env: process.env }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code ?? error.signal : 0, killed: error?.killed ?? false, stdout, stderr }));
  });
}

const ENDINGS = [
  ['unref\'d at once', 'watcher.unref();', null],
  ['unref\'d once ready', 'watcher.on(\'ready\', () => watcher.unref());', 'ready'],
  ['unref\'d with a loop waiting on it', `
    watcher.unref();
    (async () => { for await (const event of watcher) if (event.type === 'ready') console.log('loop'); })();`, null],
  ['closed once ready', 'watcher.on(\'ready\', () => watcher.close());', 'ready'],
  ['unref\'d, ref\'d again, closed once ready', 'watcher.unref().ref(); watcher.on(\'ready\', () => watcher.close());', 'ready'],
];
for (const mode of ['notify', 'polling']) {
  for (const [what, steps, said] of ENDINGS) {
    test(`${mode}: a process whose watcher is ${what} exits by itself`, { skip, timeout }, async () => {
      const ended = await child(mode, steps);
      assert.deepEqual([ended.code, ended.killed, ended.stderr], [0, false, '']);
      if (said) assert.equal(ended.stdout.split('\n')[0], `ready ${mode}`);
    });
  }
}
