// Watching printers of servers over a network, with the linux-x64 module,
// each measurement in a process of its own:
//   24. jobs/s of the 50-till load of benchmark 16 (harness/till.mjs: 50
//       processes x 20 jobs of 16 KiB to the print server's class over the
//       delayed link) with 50 watchers beside it, against the same load
//       without them (goal: at least 0.95x). The watchers are a till
//       dashboard's: a process of their own, each watcher through a Spooler
//       of its own over TLS with the server's credentials, of the class and
//       its three queues, jobs included. Watchers of one process asking the
//       same share one subscription; 50 tills' dashboards are 50 processes,
//       so here each asks at an interval of its own (1000 to 1049 ms) and
//       holds a subscription of its own. The runs alternate, without first
//       and last, so that a drift of the machine falls on both sides alike.
//       Between them, the same load beside 50 such subscriptions that nobody
//       asks: what cupsd itself spends on holding them, the floor under any
//       watcher of a subscription of its own.
//   25. the time from a state change of LPrint's Zebra printer to the
//       watcher's event, by long poll through LPrint's printer URI, against
//       one round trip to LPrint (a bare Get-Printer-Attributes on a
//       connection of its own) (goal: at most one round trip + 50 ms): a
//       label's end (the mtime of the Zebra printer's file: its last byte)
//       to its `completed` event, and the Zebra printer's media out and
//       back to the `printer` event with and without paper-out (LPrint's
//       media-empty), each change at a random moment of LPrint's hold.
//
//   node bench/watch_remote.mjs RIG_DIR                      both, as their lines
//   node bench/watch_remote.mjs RIG_DIR tills | long-poll   one of them, as JSON
import { fork, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { collectJobs, lastJobSeq, startPrintServer, startTills } from '../harness/index.mjs';
import { openPrinterApps } from '../harness/lprint.mjs';
import { cancelSubscriptions, socketUri, subscribe, subscriptionIds } from '../harness/watch-cups.mjs';
import { ippAttribute, median, postIpp } from './measure.mjs';
import { loadCupsModule, openBenchRig, runMeasurement, CUPS_MODULE } from './prerequisites.mjs';

const require = createRequire(import.meta.url);
const SELF = fileURLToPath(import.meta.url);

const TILLS = 50;
const TILL_JOBS = 20;
const SIZE = 16 * 1024;
const DELAY_MS = 10;
const ROUNDS = ['without', 'with', 'subscribed', 'without', 'with', 'subscribed', 'without', 'with', 'subscribed',
  'without'];
const WATCHERS = 50;
const WATCH_INTERVAL_MS = 1000;
// How long the watchers are given, once the last job is at the printer, to
// report every job's end; and how long without a new one means they will not.
const CATCH_UP_MS = 120000;
const STILL_MS = 15000;

const LABELS = 20;
const MEDIA_CHANGES = 3; // out and back each
// PAPPL holds a Get-Notifications with notify-wait for up to this long.
const HOLD_MS = 30000;
// The default: LPrint's device is asked at each interval while a request is
// held, so a media change waits for it.
const LONG_POLL_INTERVAL_MS = 1000;
const RTT_REQUESTS = 100;
const LABEL = Buffer.from('^XA^FO50,50^A0N,40,40^FDbrindlecot^FS^XZ\n');

// The wall clock in ms with the monotonic clock's resolution: set against a
// file's mtime.
const now = () => performance.timeOrigin + performance.now();

const modesOf = (modes) => {
  const counts = {};
  for (const mode of modes) counts[mode] = (counts[mode] ?? 0) + 1;
  return counts;
};

// The watchers' process, over IPC: `open` opens them and answers once every
// one is ready; `await` answers once every watcher has reported the end of
// each job named, or nothing more came for STILL_MS, or the deadline passed;
// `close` closes them and exits.
function serveWatchers() {
  const { addWatch } = require('../lib/watch');
  const watchers = [];
  let lastEnd = 0; // when a watcher last reported a job's end
  const send = (message) => new Promise((resolve) => process.send(message, resolve));
  process.on('message', async (m) => {
    if (m.type === 'open') {
      const { Spooler } = addWatch(require(CUPS_MODULE));
      for (let i = 0; i < m.count; i++) {
        const watcher = new Spooler(m.settings).WatchPrinters(m.printers, { intervalMs: m.intervalMs + i });
        const entry = { watcher, ended: new Set(), unreachable: [], events: 0 };
        watcher.on('job', (event) => {
          entry.events++;
          if (event.done) {
            entry.ended.add(event.id);
            lastEnd = now();
          }
        });
        watcher.on('printer', () => entry.events++);
        watcher.on('unreachable', (event) => entry.unreachable.push(event.code));
        watchers.push(entry);
      }
      await Promise.all(watchers.map(({ watcher }) => new Promise((resolve) => watcher.once('ready', resolve))));
      await send({ type: 'ready', modes: modesOf(watchers.map(({ watcher }) => watcher.mode)) });
    } else if (m.type === 'await') {
      const all = () => watchers.every(({ ended }) => m.ids.every((id) => ended.has(id)));
      const deadline = Date.now() + m.withinMs;
      while (!all() && Date.now() < deadline && now() - Math.max(lastEnd, m.since) < STILL_MS) await sleep(100);
      const seen = watchers.map(({ ended }) => m.ids.filter((id) => ended.has(id)).length).sort((a, b) => a - b);
      const cpu = process.cpuUsage();
      await send({
        type: 'caught-up', all: all(), lastEnd, seen: { min: seen[0], median: median(seen), max: seen.at(-1) },
        events: watchers.reduce((sum, w) => sum + w.events, 0),
        unreachable: [...new Set(watchers.flatMap((w) => w.unreachable))],
        modes: modesOf(watchers.map(({ watcher }) => watcher.mode)),
        cpuMs: (cpu.user + cpu.system) / 1000,
      });
    } else if (m.type === 'close') {
      for (const { watcher } of watchers) watcher.close();
      process.exit(0);
    }
  });
  // Whoever started it is gone.
  process.on('disconnect', () => process.exit(0));
}

async function openWatchers(server, rigDir) {
  const child = fork(SELF, [rigDir, 'watchers'], {
    stdio: ['ignore', 'ignore', 'inherit', 'ipc'], env: { ...process.env, HOME: server.home },
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const answer = (type) => new Promise((resolve, reject) => {
    const onMessage = (m) => {
      if (m.type !== type) return;
      child.off('message', onMessage);
      resolve(m);
    };
    child.on('message', onMessage);
    exited.then((code) => reject(new Error(`the watchers' process exited (${code}) before it said ${type}`)));
  });
  const settings = { server: server.server(), encryption: 'required', user: server.user, password: server.password };
  const printers = [server.queues.class, ...server.queues.members];
  child.send({ type: 'open', count: WATCHERS, settings, printers, intervalMs: WATCH_INTERVAL_MS });
  const { modes } = await answer('ready');
  return {
    modes,
    caughtUp: (ids, since) => {
      child.send({ type: 'await', ids, since, withinMs: CATCH_UP_MS });
      return answer('caught-up');
    },
    close: () => {
      child.send({ type: 'close' });
      return exited;
    },
  };
}

// The CPU time in ms a process has used so far (utime and stime of
// /proc/PID/stat, in clock ticks of 10 ms).
function cpuMsOf(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ').at(-1).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

// The `count` jobs after `before` at the printer, each checked against
// `payload` and removed: when the last one's last byte came (epoch ms).
async function arrived(jobsDir, before, count, payload) {
  const jobs = await collectJobs(jobsDir, before, { count, timeoutMs: 120000 });
  if (jobs.length !== count) throw new Error(`${jobs.length} of ${count} jobs arrived`);
  let last = 0;
  for (const job of jobs) {
    if (!fs.readFileSync(job.file).equals(payload)) throw new Error(`${job.file} differs from what was sent`);
    last = Math.max(last, fs.statSync(job.file).mtimeMs);
    fs.rmSync(job.file, { force: true });
  }
  return last;
}

const measurements = {
  async tills(rig) {
    if (process.getuid?.() !== 0) throw new Error('the print server runs chrooted, which needs root');
    const server = await startPrintServer(path.join(rig.dir, 'print-server-watch'), { delayMs: DELAY_MS });
    const work = fs.mkdtempSync(path.join(server.dir, 'bench-'));
    try {
      const payload = crypto.randomBytes(SIZE);
      const payloadFile = path.join(work, 'payload.bin');
      fs.writeFileSync(payloadFile, payload);
      const adminEnv = { ...process.env, HOME: server.home };
      const total = TILLS * TILL_JOBS;
      const runs = [];
      for (const kind of ROUNDS) {
        const start = lastJobSeq(server.jobsDir);
        const watchers = kind === 'with' ? await openWatchers(server, rig.dir) : null;
        const unasked = kind === 'subscribed' ? subscribe(socketUri(server.socket), WATCHERS, { env: adminEnv }) : [];
        const run = { kind };
        if (watchers) {
          await sleep(2000); // what opening them left to do
          run.subscriptions = subscriptionIds(socketUri(server.socket), { env: adminEnv }).length;
          run.modes = watchers.modes;
        }
        const mark = server.mark();
        const tills = await startTills({ count: TILLS, jobs: TILL_JOBS, module: CUPS_MODULE, printer: server.queues.class,
          document: payloadFile, settings: { server: server.server() }, env: { HOME: server.home } });
        const { cupsd, relay } = server.pids();
        const cpuBefore = { cupsd: cpuMsOf(cupsd), relay: cpuMsOf(relay), at: performance.now() };
        tills.go();
        await tills.settle(() => Infinity);
        run.perSecond = tills.perSecond();
        // The share of one core the server and the link took while the
        // tills ran.
        const elapsed = performance.now() - cpuBefore.at;
        run.cpu = { cupsd: (cpuMsOf(cupsd) - cpuBefore.cupsd) / elapsed, relay: (cpuMsOf(relay) - cpuBefore.relay) / elapsed };
        const printed = await arrived(server.jobsDir, start, total, payload);
        cancelSubscriptions(socketUri(server.socket), unasked, { env: adminEnv });
        if (watchers) {
          const report = await watchers.caughtUp(tills.calls.map((c) => c.id), printed);
          // Closed first: the log of a server that watchers ask never settles.
          await watchers.close();
          const operations = modesOf((await server.requests(mark)).map((r) => r.operation));
          Object.assign(run, {
            allSeen: report.all, seen: report.seen, events: report.events, unreachable: report.unreachable,
            modesAtEnd: report.modes, watchersCpuMs: report.cpuMs,
            caughtUpMs: report.all ? Math.max(0, report.lastEnd - printed) : null,
            requests: operations,
          });
        }
        runs.push(run);
      }
      const mean = (kind) => {
        const rates = runs.filter((r) => r.kind === kind).map((r) => r.perSecond);
        return rates.reduce((a, b) => a + b, 0) / rates.length;
      };
      return { tills: TILLS, jobs: TILL_JOBS, size: SIZE, delayMs: DELAY_MS, watchers: WATCHERS, runs,
        withPerSecond: mean('with'), withoutPerSecond: mean('without'), subscribedPerSecond: mean('subscribed') };
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
      await server.close();
    }
  },

  async 'long-poll'(rig) {
    const apps = openPrinterApps(rig.dir);
    const { addWatch } = require('../lib/watch');
    const b = addWatch(loadCupsModule(rig));
    const printer = apps.printers.zpl;
    await apps.setStatus(printer, {});
    const watcher = b.WatchPrinters([printer.uri], { intervalMs: LONG_POLL_INTERVAL_MS });
    const events = [];
    const waiters = new Set();
    const note = (event) => {
      events.push({ at: now(), event });
      for (const waiter of waiters) waiter();
    };
    watcher.on('job', note);
    watcher.on('printer', note);
    // The first event from `from` on that `match` takes: { at, event }.
    const next = (from, match, what) => new Promise((resolve, reject) => {
      const look = () => {
        const found = events.slice(from).find(({ event }) => match(event));
        if (!found) return;
        waiters.delete(look);
        clearTimeout(timer);
        resolve(found);
      };
      const timer = setTimeout(() => {
        waiters.delete(look);
        reject(new Error(`${what}: no event within ${2 * HOLD_MS} ms`));
      }, 2 * HOLD_MS);
      waiters.add(look);
      look();
    });
    try {
      await new Promise((resolve) => watcher.once('ready', resolve));
      const modes = new Set([watcher.mode]);
      const result = { labels: LABELS, changes: MEDIA_CHANGES, holdMs: HOLD_MS, intervalMs: LONG_POLL_INTERVAL_MS };

      // A label's last byte at the printer to its completed event.
      const ends = [];
      const send = () => b.SubmitJobAsync(LABEL, printer.uri, { documentFormat: printer.format });
      for (let i = -1; i < LABELS; i++) {
        await sleep(Math.random() * 200);
        const seq = apps.lastJob(printer);
        const from = events.length;
        const { id } = await send();
        const { at } = await next(from, (e) => e.type === 'job' && e.id === id && e.state === 'completed', `label ${id}`);
        modes.add(watcher.mode);
        // LPrint at times opens a connection to the printer that it leaves
        // empty: the label is in the one that holds bytes.
        const jobs = (await apps.jobsAfter(printer, seq, { count: 1, timeoutMs: 10000 })).filter((j) => j.data.length);
        const got = Buffer.concat(jobs.map((j) => j.data));
        if (!got.equals(LABEL)) throw new Error(`label ${id}: the printer got ${got.length} bytes, not the label's ${LABEL.length}`);
        const endedAt = Math.max(...jobs.map((j) => fs.statSync(j.file).mtimeMs));
        for (const j of await apps.jobsAfter(printer, seq)) fs.rmSync(j.file, { force: true });
        if (i >= 0) ends.push(at - endedAt); // the first is a warm-up
      }
      result.jobEnd = { medianMs: median(ends), maxMs: Math.max(...ends), minMs: Math.min(...ends) };

      // The media out and back, each at a random moment of the hold.
      const changes = { out: [], back: [] };
      for (let i = 0; i < MEDIA_CHANGES; i++) {
        for (const [kind, status, out] of [['out', { mediaOut: true }, true], ['back', {}, false]]) {
          await sleep(Math.random() * HOLD_MS);
          const from = events.length;
          const setAt = now();
          await apps.setStatus(printer, status);
          const { at } = await next(from, (e) => e.type === 'printer' && e.status.includes('paper-out') === out,
            `media ${kind}`);
          changes[kind].push(at - setAt);
          modes.add(watcher.mode);
        }
      }
      const all = [...changes.out, ...changes.back];
      result.media = { out: changes.out, back: changes.back, medianMs: median(all), maxMs: Math.max(...all),
        minMs: Math.min(...all) };
      result.modes = [...modes];

      // One round trip: the bare request, on a connection of its own.
      const rtt = [];
      const { hostname, port, pathname } = new URL(printer.uri);
      const body = getPrinterAttributes(printer.uri);
      for (let i = 0; i < RTT_REQUESTS; i++) {
        const started = performance.now();
        await postIpp({ host: hostname, port: Number(port), path: pathname }, body);
        rtt.push(performance.now() - started);
      }
      result.rttMs = median(rtt);
      return result;
    } finally {
      watcher.close();
      await apps.setStatus(printer, {});
    }
  },
};

// Get-Printer-Attributes of the printer at `uri`, for the watcher's own
// attributes.
function getPrinterAttributes(uri) {
  return Buffer.concat([
    Buffer.from([2, 0, 0, 0x0b, 0, 0, 0, 1, 1]),
    ippAttribute(0x47, 'attributes-charset', 'utf-8'),
    ippAttribute(0x48, 'attributes-natural-language', 'en'),
    ippAttribute(0x45, 'printer-uri', uri),
    ippAttribute(0x44, 'requested-attributes', 'printer-state'),
    ippAttribute(0x44, '', 'printer-state-reasons'),
    ippAttribute(0x44, '', 'printer-is-accepting-jobs'),
    ippAttribute(0x44, '', 'printer-state-message'),
    Buffer.from([3]),
  ]);
}

function child(rigDir, name) {
  const r = spawnSync(process.execPath, [SELF, rigDir, name], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (r.status !== 0) throw new Error(`bench/watch_remote.mjs ${name} failed:\n${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').at(-1));
}

const ms = (n) => (n >= 10000 ? `${(n / 1000).toFixed(1)} s` : `${n.toFixed(n < 10 ? 2 : 0)} ms`);
const x = (n, digits = 2) => `${n.toFixed(digits)}x`;
// "mode 'subscription'", or "2 subscription, 1 polling" for a mix.
const modesText = (modes) => {
  const entries = Object.entries(modes);
  return entries.length === 1 ? `mode '${entries[0][0]}'` : entries.map(([mode, n]) => `${n} ${mode}`).join(', ');
};

// What both need: { rig } or { down }.
function prerequisites(rigDir) {
  const { rig, down } = openBenchRig(rigDir);
  if (down) return { down };
  if (process.platform !== 'linux' || process.arch !== 'x64') return { down: 'needs linux-x64' };
  if (!fs.existsSync(CUPS_MODULE)) return { down: `${CUPS_MODULE} is missing (npm run build:linux-x64)` };
  return { rig };
}

// 24 -> { down } or { results, lines }; tillsLines(results) are its lines.
export function watchTillsBenchmark(rigDir) {
  const { down } = prerequisites(rigDir);
  if (down) return { down };
  if (process.getuid?.() !== 0) return { down: 'the print server runs chrooted, which needs root' };
  const t = child(rigDir, 'tills');
  return { results: t, lines: tillsLines(t) };
}

export function tillsLines(t) {
  const withRuns = t.runs.filter((r) => r.kind === 'with');
  const rates = (kind) => t.runs.filter((r) => r.kind === kind).map((r) => r.perSecond.toFixed(0)).join(', ');
  const ratio = t.withPerSecond / t.withoutPerSecond;
  const requests = {};
  for (const r of withRuns) for (const [op, n] of Object.entries(r.requests)) requests[op] = (requests[op] ?? 0) + n;
  const watchOps = Object.entries(requests).filter(([op]) => op !== 'Print-Job').sort((a, b) => b[1] - a[1])
    .map(([op, n]) => `${(n / withRuns.length).toFixed(0)} ${op}`).join(', ');
  const caught = withRuns.every((r) => r.allSeen)
    ? `, the last ${withRuns.map((r) => ms(r.caughtUpMs)).join('/')} after the last job's end at the printer`
    : '';
  const cpu = (kind, who) => {
    const shares = t.runs.filter((r) => r.kind === kind).map((r) => r.cpu[who]);
    return `${((shares.reduce((a, b) => a + b, 0) / shares.length) * 100).toFixed(0)}%`;
  };
  const line = `24. print server, ${t.tills} tills x ${t.jobs} jobs beside ${t.watchers} watchers ` +
    `(${modesText(withRuns[0].modes)}; ${withRuns.map((r) => r.subscriptions).join('/')} subscriptions; each of the ` +
    `class and its 3 queues, over TLS with credentials): ${t.withPerSecond.toFixed(0)} jobs/s (${rates('with')}), ` +
    `${t.withoutPerSecond.toFixed(0)} jobs/s without them (${rates('without')}), means of alternating runs: ` +
    `${x(ratio)} (goal: at least 0.95x, ${ratio >= 0.95 ? 'met' : 'missed'}); beside ${t.watchers} subscriptions ` +
    `that nobody asks ${t.subscribedPerSecond.toFixed(0)} jobs/s (${rates('subscribed')}): ` +
    `${x(t.subscribedPerSecond / t.withoutPerSecond)}, cupsd's own cost of holding them; each watcher reported the end of ` +
    `at least ${withRuns.map((r) => r.seen.min).join('/')} of the ${t.tills * t.jobs} jobs${caught}; ` +
    `the watchers' requests per run: ${watchOps}; cupsd took ${cpu('with', 'cupsd')} of one core with them, ` +
    `${cpu('without', 'cupsd')} without, the link's relay ${cpu('with', 'relay')} and ${cpu('without', 'relay')}`;
  return [line];
}

// 25 -> { down } or { results, lines }; longPollLines(results) are its lines.
export function watchLongPollBenchmark(rigDir) {
  const { rig, down } = prerequisites(rigDir);
  if (down) return { down };
  try {
    openPrinterApps(rig.dir);
  } catch (error) {
    return { down: error.message };
  }
  const l = child(rigDir, 'long-poll');
  return { results: l, lines: longPollLines(l) };
}

export function longPollLines(l) {
  const bound = l.rttMs + 50;
  const verdict = (n) => (n <= bound ? 'met' : 'missed');
  // LPrint tells no event of its device: the watcher asks it each interval.
  const deviceBound = l.intervalMs + l.rttMs;
  const modes = l.modes.join(', ');
  return [
    `25. watch, LPrint (${modes}) through its printer URI: ${ms(l.jobEnd.medianMs)} from a label's end at the ` +
      `Zebra printer to its completed event (${ms(l.jobEnd.minMs)} to ${ms(l.jobEnd.maxMs)}), median of ${l.labels}; ` +
      `one round trip, a bare Get-Printer-Attributes to LPrint: ${ms(l.rttMs)}, + 50 ms = ${ms(bound)} ` +
      `(goal: at most that, ${verdict(l.jobEnd.medianMs)})`,
    `25. watch, LPrint (${modes}): ${ms(l.media.medianMs)} from the Zebra printer's media out or back to the ` +
      `printer event with or without paper-out (LPrint's media-empty) (${ms(l.media.minMs)} to ` +
      `${ms(l.media.maxMs)}), median of ${2 * l.changes} changes at random moments of LPrint's ` +
      `${l.holdMs / 1000} s hold; LPrint posts no event for it, and the watcher asks the printer each ` +
      `intervalMs: intervalMs + one round trip = ${ms(deviceBound)}: median ${(l.media.medianMs / deviceBound).toFixed(2)}x, ` +
      `slowest ${(l.media.maxMs / deviceBound).toFixed(2)}x (goal: at most 1.2x, ${l.media.medianMs <= 1.2 * deviceBound ? 'met' : 'missed'})`,
  ];
}

if (process.argv[1] === SELF) {
  const [rigDir, name] = process.argv.slice(2);
  if (name === 'watchers') {
    serveWatchers();
  } else if (name === undefined) {
    for (const [number, benchmark] of [['24', watchTillsBenchmark], ['25', watchLongPollBenchmark]]) {
      const { down, lines } = benchmark(rigDir);
      if (down) console.log(`${number}. not measured (${down})`);
      else lines.forEach((line) => console.log(line));
    }
  } else {
    runMeasurement('bench/watch_remote.mjs', measurements, rigDir, name);
  }
}
