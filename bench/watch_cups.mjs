// Watching printers through the rig's cupsd (the linux-x64 module, mode
// 'subscription'), each measurement in a process of its own (its CPU is then
// its own, and libcups reads the rig's server before its first call):
//   21. the time from a job's end (the mtime of the loopback printer's file:
//       its last byte) to the watcher's `job` event saying `completed`, at
//       intervalMs 1000 and 250, jobs sent at random moments of the
//       interval, against the worst case: intervalMs plus one round trip (a
//       bare Get-Job-Attributes on a connection of its own) (goal: at most
//       1.2x);
//   22. the requests an idle watcher makes per interval, from cupsd's access
//       log (goal 1); ten watchers of the same printer beside it, which share
//       one subscription;
//   23. the CPU of a process with 100 idle watchers (goal < 1% of one core):
//       of the same printer (one shared subscription), and of 100 different
//       single-printer lists (queues made here and removed again), against
//       the same process without them.
//
//   node bench/watch_cups.mjs RIG_DIR latency | idle-requests | idle-cpu   one of them, as JSON
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { collectJobs, lastJobSeq } from '../harness/index.mjs';
import { ippAttribute, median, postIpp } from './measure.mjs';
import { loadCupsModule, openBenchRig, runMeasurement, CUPS_MODULE } from './prerequisites.mjs';

const require = createRequire(import.meta.url);
const SELF = fileURLToPath(import.meta.url);
const LATENCY_JOBS = 20;
const LATENCY_INTERVALS = [1000, 250];
const IDLE_INTERVAL_MS = 1000;
const IDLE_INTERVALS = 10;
const CPU_WATCHERS = 100;
const CPU_SECONDS = 10;
const QUEUE_PREFIX = 'brindlecot-bench-watch-';

// The wall clock in ms with the monotonic clock's resolution: set against a
// file's mtime.
const now = () => performance.timeOrigin + performance.now();

function openWatch(rig) {
  const { addWatch } = require('../lib/watch');
  return addWatch(loadCupsModule(rig));
}

const ready = (watcher) => new Promise((resolve) => watcher.once('ready', resolve));

// A bare IPP request on a connection of its own: Get-Job-Attributes of `id`.
function getJobAttributes(rig, id) {
  const jobId = Buffer.alloc(4);
  jobId.writeInt32BE(id);
  const body = Buffer.concat([
    Buffer.from([2, 0, 0, 9, 0, 0, 0, 1, 1]),
    ippAttribute(0x47, 'attributes-charset', 'utf-8'),
    ippAttribute(0x48, 'attributes-natural-language', 'en'),
    ippAttribute(0x45, 'printer-uri', `ipp://localhost/printers/${rig.printer}`),
    ippAttribute(0x21, 'job-id', jobId),
    Buffer.from([3]),
  ]);
  return postIpp({ socketPath: rig.cups.socket }, body);
}

const measurements = {
  async latency(rig) {
    const b = openWatch(rig);
    const payload = crypto.randomBytes(1024);
    const result = { jobs: LATENCY_JOBS, runs: [] };
    let lastId = 0;
    for (const intervalMs of LATENCY_INTERVALS) {
      const watcher = b.WatchPrinters([rig.printer], { intervalMs });
      const completed = new Map(); // id -> when its event came
      const waiting = new Map();
      watcher.on('job', (event) => {
        if (event.state !== 'completed') return;
        completed.set(event.id, now());
        waiting.get(event.id)?.();
      });
      await ready(watcher);
      const mode = watcher.mode;
      const times = [];
      await b.SubmitJobAsync(payload, rig.printer); // warm-up
      await sleep(2 * intervalMs);
      for (let i = 0; i < LATENCY_JOBS; i++) {
        // A job ending at a random moment of the interval, as a till's does.
        await sleep(Math.random() * intervalMs);
        const before = lastJobSeq(rig.jobsDir);
        const { id } = await b.SubmitJobAsync(payload, rig.printer);
        lastId = id;
        if (!completed.has(id)) {
          await new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`job ${id}: no completed event within 30 s`)), 30000);
            waiting.set(id, () => { clearTimeout(timer); resolve(); });
          });
        }
        const [job] = await collectJobs(rig.jobsDir, before, { count: 1, timeoutMs: 30000 });
        if (!job) throw new Error(`job ${id} did not arrive at the loopback printer`);
        const endedAt = fs.statSync(job.file).mtimeMs;
        fs.rmSync(job.file, { force: true });
        times.push(completed.get(id) - endedAt);
      }
      watcher.close();
      result.runs.push({ intervalMs, mode, medianMs: median(times), maxMs: Math.max(...times), minMs: Math.min(...times) });
    }
    // One round trip: the bare request, on a connection of its own.
    const rtt = [];
    for (let i = 0; i < 200; i++) {
      const started = performance.now();
      await getJobAttributes(rig, lastId);
      rtt.push(performance.now() - started);
    }
    result.rttMs = median(rtt);
    return result;
  },

  async 'idle-requests'(rig) {
    const b = openWatch(rig);
    const result = {};
    for (const count of [1, 10]) {
      const watchers = [];
      for (let i = 0; i < count; i++) {
        const watcher = b.WatchPrinters([rig.printer], { intervalMs: IDLE_INTERVAL_MS });
        await ready(watcher);
        watchers.push(watcher);
      }
      await sleep(IDLE_INTERVAL_MS); // what opening them left to do
      const mark = rig.cups.mark();
      const started = performance.now();
      await sleep(IDLE_INTERVALS * IDLE_INTERVAL_MS);
      const to = rig.cups.mark();
      const elapsed = performance.now() - started;
      const modes = [...new Set(watchers.map((w) => w.mode))];
      watchers.forEach((watcher) => watcher.close());
      const operations = (await rig.cups.requests(mark, to)).map((r) => r.operation);
      const intervals = elapsed / IDLE_INTERVAL_MS;
      result[count] = {
        watchers: count, modes, intervals, requests: operations.length,
        perWatcherPerInterval: operations.length / count / intervals, names: [...new Set(operations)],
      };
    }
    return result;
  },

  // process.cpuUsage over CPU_SECONDS: no watcher, 100 of the same printer,
  // 100 of one queue each.
  async 'idle-cpu'(rig) {
    const b = openWatch(rig);
    const env = { ...process.env, CUPS_SERVER: rig.cups.socket };
    const lp = (cmd, ...args) => execFileSync(cmd, args, { env, stdio: 'pipe', encoding: 'utf8' });
    const cpu = async () => {
      const before = process.cpuUsage();
      const started = performance.now();
      await sleep(CPU_SECONDS * 1000);
      const used = process.cpuUsage(before);
      return (used.user + used.system) / 1000 / (performance.now() - started);
    };
    const open = async (lists) => {
      const watchers = [];
      for (const list of lists) {
        const watcher = b.WatchPrinters(list);
        await ready(watcher);
        watchers.push(watcher);
      }
      await sleep(1000); // what opening them left to do
      return watchers;
    };
    const modesOf = (watchers) => {
      const modes = {};
      for (const w of watchers) modes[w.mode] = (modes[w.mode] ?? 0) + 1;
      return modes;
    };
    await sleep(1000); // what loading the module left to do
    const result = { seconds: CPU_SECONDS, watchers: CPU_WATCHERS, none: await cpu() };
    let watchers = await open(Array.from({ length: CPU_WATCHERS }, () => [rig.printer]));
    result.samePrinter = { cpu: await cpu(), modes: modesOf(watchers) };
    watchers.forEach((watcher) => watcher.close());

    const queues = [];
    try {
      for (let i = 0; i < CPU_WATCHERS; i++) {
        const name = `${QUEUE_PREFIX}${String(i).padStart(3, '0')}`;
        lp('lpadmin', '-p', name, '-E', '-v', `socket://127.0.0.1:${rig.loopbackPort}`);
        queues.push(name);
      }
      await sleep(2000); // the queues' own events, before the watchers begin
      watchers = await open(queues.map((name) => [name]));
      result.ownPrinter = { cpu: await cpu(), modes: modesOf(watchers) };
      watchers.forEach((watcher) => watcher.close());
    } finally {
      for (const name of queues) {
        try {
          lp('lpadmin', '-x', name);
        } catch {}
      }
    }
    return result;
  },
};

function child(rigDir, name) {
  const r = spawnSync(process.execPath, [SELF, rigDir, name], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (r.status !== 0) throw new Error(`bench/watch_cups.mjs ${name} failed:\n${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').at(-1));
}

const ms = (n) => `${n.toFixed(n < 10 ? 2 : 0)} ms`;
const x = (n, digits = 2) => `${n.toFixed(digits)}x`;
const percent = (share) => `${(share * 100).toFixed(2)}%`;
const modesText = (modes) => Object.entries(modes).map(([mode, n]) => `${n} ${mode}`).join(', ');

// -> { down } or { results, lines }, one line per figure.
export function watchCupsBenchmark(rigDir) {
  const { down } = openBenchRig(rigDir);
  if (down) return { down };
  if (process.platform !== 'linux' || process.arch !== 'x64') return { down: 'needs linux-x64' };
  if (!fs.existsSync(CUPS_MODULE)) return { down: `${CUPS_MODULE} is missing (npm run build:linux-x64)` };
  const latency = child(rigDir, 'latency');
  const idle = child(rigDir, 'idle-requests');
  const idleCpu = child(rigDir, 'idle-cpu');
  const lines = [];
  for (const run of latency.runs) {
    const bound = run.intervalMs + latency.rttMs;
    const ratio = run.medianMs / bound;
    lines.push(`21. watch, CUPS (${run.mode}) at intervalMs ${run.intervalMs}: ${ms(run.medianMs)} from a job's end ` +
      `at the printer to its completed event (${ms(run.minMs)} to ${ms(run.maxMs)}), median of ${latency.jobs} jobs ` +
      `at random moments; the worst case, intervalMs + one bare Get-Job-Attributes (${ms(latency.rttMs)}) = ` +
      `${ms(bound)}: median ${x(ratio)}, slowest ${x(run.maxMs / bound)} (goal: at most 1.2x, ` +
      `${ratio <= 1.2 ? 'met' : 'missed'})`);
  }
  const one = idle[1];
  const ten = idle[10];
  lines.push(`22. watch, CUPS idle: ${one.perWatcherPerInterval.toFixed(2)} requests per watcher per interval ` +
    `(${one.names.join(', ')}; ${one.modes.join(', ')}) over ${one.intervals.toFixed(1)} intervals of ` +
    `${IDLE_INTERVAL_MS} ms; ${ten.watchers} watchers of the same printer: ${ten.perWatcherPerInterval.toFixed(2)} ` +
    `each, ${(ten.requests / ten.intervals).toFixed(2)} in all per interval (goal: 1, ` +
    `${Math.abs(one.perWatcherPerInterval - 1) <= 0.1 ? 'met' : 'missed'})`);
  const worst = Math.max(idleCpu.samePrinter.cpu, idleCpu.ownPrinter?.cpu ?? 0);
  lines.push(`23. watch, CUPS, CPU of ${idleCpu.watchers} idle watchers over ${idleCpu.seconds} s at intervalMs 1000: ` +
    `${percent(idleCpu.samePrinter.cpu)} of one core watching the same printer ` +
    `(${modesText(idleCpu.samePrinter.modes)}), ${percent(idleCpu.ownPrinter.cpu)} each watching a queue of its own ` +
    `(${modesText(idleCpu.ownPrinter.modes)}), ${percent(idleCpu.none)} without them ` +
    `(goal: under 1%, ${worst < 0.01 ? 'met' : 'missed'})`);
  return { results: { latency, idle, idleCpu }, lines };
}

if (process.argv[1] === SELF) {
  const [rigDir, name] = process.argv.slice(2);
  runMeasurement('bench/watch_cups.mjs', measurements, rigDir, name);
}
