// Watching printers on the simulated spooler, each measurement in a process
// of its own (its CPU and its journal of spooler calls are then its own):
//   18. the time from a printer's change to its event, with change
//       notifications (against one read of the printer on the pool: goal
//       about 1x) and polling (the slowest against intervalMs plus one
//       read: goal at most 1.2x);
//   19. the spooler calls an idle watcher makes per interval (goal 0 with
//       notifications; polling for comparison);
//   20. the CPU of a process whose 100 watchers are idle (goal < 1% of one
//       core), against the same process without them.
//
//   node bench/watch.mjs latency | idle-calls | idle-cpu    one of them, as JSON
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const require = createRequire(import.meta.url);
const SELF = fileURLToPath(import.meta.url);
const P = 'bench watched printer';
const Q = 'bench other printer';
const PAUSED = 0x1;
const PAPER_OUT = 0x10;
const POLLING_INTERVAL_MS = 100;
const IDLE_INTERVAL_MS = 100;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// The target loaded only in the measuring process.
function simulator() {
  const target = require('../harness/target');
  const { sim, brindlecot } = target;
  sim.reset();
  sim.addPrinter(P, { keep: false });
  sim.addPrinter(Q, { keep: false });
  return { sim, b: brindlecot };
}

// A watcher of P in `mode` and its first events; next() resolves with P's
// next printer event.
async function watcherOf(sim, b, mode, intervalMs) {
  if (mode === 'polling') sim.failNext('FindFirstPrinterChangeNotification', 0);
  const watcher = b.WatchPrinters([P], { intervalMs });
  let waiting = null;
  watcher.on('printer', (event) => {
    if (event.name === P && waiting) waiting(performance.now());
  });
  await new Promise((resolve) => watcher.once('ready', resolve));
  if (watcher.mode !== mode) throw new Error(`the watch is in ${watcher.mode} mode, not ${mode}`);
  return { watcher, next: () => new Promise((resolve) => { waiting = resolve; }) };
}

// One change of P's status, alternating, and the time until its event.
async function changeAndWait(sim, watch, i) {
  const heard = watch.next();
  const changed = performance.now();
  sim.setPrinterStatus(P, i % 2 ? PAUSED : PAPER_OUT);
  return (await heard) - changed;
}

const measurements = {
  async latency() {
    const { sim, b } = simulator();
    // One read as the watch makes it (the printer, then its jobs), on the
    // pool and back: what an event costs the spooler and the script thread.
    const readMs = [];
    for (let i = 0; i < 300; ++i) {
      const started = performance.now();
      await Promise.all([b.GetPrinterInfoAsync(P), b.GetJobsAsync(P)]);
      readMs.push(performance.now() - started);
    }

    const notify = await watcherOf(sim, b, 'notify');
    const notifyMs = [];
    for (let i = 0; i < 1000; ++i) notifyMs.push(await changeAndWait(sim, notify, i));
    notify.watcher.close();

    // A change at a random moment of the interval, as a printer's is.
    const polling = await watcherOf(sim, b, 'polling', POLLING_INTERVAL_MS);
    const pollingMs = [];
    for (let i = 0; i < 60; ++i) {
      await sleep(Math.random() * POLLING_INTERVAL_MS);
      pollingMs.push(await changeAndWait(sim, polling, i));
    }
    polling.watcher.close();
    return {
      readMs: median(readMs),
      notify: { changes: notifyMs.length, medianMs: median(notifyMs), maxMs: Math.max(...notifyMs) },
      polling: {
        intervalMs: POLLING_INTERVAL_MS, changes: pollingMs.length, medianMs: median(pollingMs), maxMs: Math.max(...pollingMs),
      },
    };
  },

  // The spooler calls in the simulator's journal while the watchers wait,
  // every one of them ready, none of their printers changing.
  async 'idle-calls'() {
    const { sim, b } = simulator();
    const count = 10;
    const intervals = 20;
    const result = {};
    for (const [kind, printers] of [['named', [P]], ['every printer', null]]) {
      for (const mode of ['notify', 'polling']) {
        const watchers = [];
        for (let i = 0; i < count; ++i) {
          if (mode === 'polling') sim.failNext('FindFirstPrinterChangeNotification', 0);
          const watcher = b.WatchPrinters(printers, { intervalMs: IDLE_INTERVAL_MS });
          await new Promise((resolve) => watcher.once('ready', resolve));
          if (watcher.mode !== mode) throw new Error(`a watch is in ${watcher.mode} mode, not ${mode}`);
          watchers.push(watcher);
        }
        sim.clearJournal();
        await sleep(intervals * IDLE_INTERVAL_MS);
        const calls = sim.calls();
        const waits = sim.kernelCalls().filter((name) => name === 'WaitForMultipleObjects').length;
        watchers.forEach((watcher) => watcher.close());
        const names = [...new Set(calls)];
        result[`${kind}, ${mode}`] = {
          watchers: count, intervals, intervalMs: IDLE_INTERVAL_MS, calls: calls.length, waits,
          perWatcherPerInterval: calls.length / count / intervals, names,
        };
      }
    }
    return result;
  },

  // process.cpuUsage, the median of three windows of a few seconds (V8's
  // own collections, now and then, fall into one): no watcher, then 100 with
  // change notifications, then 100 polling at the default interval.
  async 'idle-cpu'() {
    const { sim, b } = simulator();
    const seconds = 3;
    const window = async () => {
      const before = process.cpuUsage();
      const started = performance.now();
      await sleep(seconds * 1000);
      const used = process.cpuUsage(before);
      return (used.user + used.system) / 1000 / (performance.now() - started);
    };
    const cpu = async () => median([await window(), await window(), await window()]);
    const open = async (mode) => {
      const watchers = [];
      for (let i = 0; i < 100; ++i) {
        if (mode === 'polling') sim.failNext('FindFirstPrinterChangeNotification', 0);
        const watcher = b.WatchPrinters(i % 2 ? [P] : [P, Q]);
        await new Promise((resolve) => watcher.once('ready', resolve));
        if (watcher.mode !== mode) throw new Error(`a watch is in ${watcher.mode} mode, not ${mode}`);
        watchers.push(watcher);
      }
      return watchers;
    };
    const none = await cpu();
    const result = { seconds, watchers: 100, none };
    for (const mode of ['notify', 'polling']) {
      const watchers = await open(mode);
      sim.clearJournal();
      await sleep(1000); // what opening them left to do
      result[mode] = await cpu();
      watchers.forEach((watcher) => watcher.close());
    }
    result.pollingIntervalMs = 1000;
    return result;
  },
};

function child(name) {
  const r = spawnSync(process.execPath, [SELF, name], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (r.status !== 0) throw new Error(`bench/watch.mjs ${name} failed:\n${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').at(-1));
}

const ms = (n) => `${n.toFixed(n < 10 ? 2 : 0)} ms`;
const x = (n, digits = 2) => `${n.toFixed(digits)}x`;
const percent = (share) => `${(share * 100).toFixed(2)}%`;

// -> { results, lines }, one line per figure.
export function watchBenchmark() {
  const latency = child('latency');
  const idleCalls = child('idle-calls');
  const idleCpu = child('idle-cpu');
  const { notify, polling, readMs } = latency;
  const bound = polling.intervalMs + readMs;
  const idle = (key) => idleCalls[key].perWatcherPerInterval.toFixed(2);
  const lines = [
    `18. watch, notify: ${ms(notify.medianMs)} from a printer's change to its event (slowest ${ms(notify.maxMs)}), ` +
      `${ms(readMs)} for one read of it on the pool, medians of ${notify.changes} and 300: ${x(notify.medianMs / readMs)}`,
    `18. watch, polling at ${polling.intervalMs} ms: at most ${ms(polling.maxMs)} from a change to its event ` +
      `(median ${ms(polling.medianMs)}) over ${polling.changes} changes at random moments, intervalMs + one read = ` +
      `${ms(bound)}: ${x(polling.maxMs / bound)} (goal: at most 1.2x)`,
    `19. watch, idle: ${idle('named, notify')} spooler calls per watcher per interval with notifications ` +
      `(${idle('every printer, notify')} watching every printer; ${idleCalls['named, notify'].waits} waits begun), ` +
      `${idle('named, polling')} polling (${idleCalls['named, polling'].names.join(', ')}; every printer: ` +
      `${idle('every printer, polling')}), ${idleCalls['named, notify'].watchers} watchers over ` +
      `${idleCalls['named, notify'].intervals} intervals of ${IDLE_INTERVAL_MS} ms (goal: 0 with notifications)`,
    `20. watch, CPU of ${idleCpu.watchers} idle watchers, median of 3 x ${idleCpu.seconds} s: ${percent(idleCpu.notify)} of one core ` +
      `with notifications, ${percent(idleCpu.polling)} polling at ${idleCpu.pollingIntervalMs} ms, ` +
      `${percent(idleCpu.none)} without them (goal: under 1%)`,
  ];
  return { results: { latency, idleCalls, idleCpu }, lines };
}

if (process.argv[1] === SELF) {
  const name = process.argv[2];
  if (!measurements[name]) {
    console.error(`usage: node bench/watch.mjs ${Object.keys(measurements).join('|')}`);
    process.exit(2);
  }
  measurements[name]().then(
    (result) => console.log(JSON.stringify(result)),
    (error) => {
      console.error(error);
      process.exitCode = 1;
    },
  );
}
