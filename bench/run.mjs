// npm run bench: each benchmark prints one line with its figure and a ratio
// against a reference measured in the same run (absolute times vary from
// machine to machine and run to run; the ratios are what to compare).
//
//   node bench/run.mjs [--rig DIR] [--json FILE]
//
// 1-4 run against the simulated spooler (build/Release, npm run build), each
// in a child process of its own. 5 runs under Wine 8 and Wine 10 through the
// running rig in DIR (scripts/bench.sh starts one), and 6-12 through the same rig's cupsd with
// the linux-x64 module; 13-16 against a print server of that rig over a
// delayed link (bench/print-server.mjs); 17 to the rig's printer application
// (LPrint); without a rig their lines say so. 18-20 watch printers on the
// simulated spooler (bench/watch.mjs); 21-23 watch them through the rig's
// cupsd (bench/watch_cups.mjs); 24 beside the tills of 16 on a print server
// of that rig, 25 by long poll at its printer application
// (bench/watch_remote.mjs).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { BENCH_WINDOWS_HOSTS, REPO, simReleaseDir } from '../harness/index.mjs';
import { cupsBenchmark, cupsJobsBenchmark } from './cups.mjs';
import { cupsPrintersBenchmark } from './cups_printers.mjs';
import { labelPrinterBenchmark } from './label_printers.mjs';
import { goal, requestsText } from './measure.mjs';
import { wineBenchmark } from './wine.mjs';
import { watchBenchmark } from './watch.mjs';
import { watchCupsBenchmark } from './watch_cups.mjs';
import { watchLongPollBenchmark, watchTillsBenchmark } from './watch_remote.mjs';

const GiB = 2 ** 30;
const MiB = 2 ** 20;
const { values: options } = parseArgs({ options: { rig: { type: 'string' }, json: { type: 'string' } } });
const jsonOut = options.json;

if (!fs.existsSync(path.join(simReleaseDir(), 'brindlecot.node'))) {
  console.error('build/Release/brindlecot.node is missing: run npm run build first');
  process.exit(2);
}

// The last lines of what a child wrote: where it says why it failed.
function tail(text, count = 60) {
  const lines = text.trimEnd().split('\n');
  return (lines.length > count ? ['...', ...lines.slice(-count)] : lines).join('\n');
}

// A child that did not end well: how it ended, then the end of its stderr
// (or of its stdout, when it wrote nothing on stderr).
function childFailure(what, r) {
  const how = r.error ? `could not be run (${r.error.message})` : r.signal ? `ended by ${r.signal}` : `exited with ${r.status}`;
  const stderr = r.stderr?.trim() ? tail(r.stderr) : '';
  const stdout = r.stdout?.trim() ? tail(r.stdout) : '';
  const said = stderr || (stdout ? `nothing on stderr; on stdout:\n${stdout}` : 'nothing on stderr or stdout');
  return Object.assign(new Error(`${what} ${how}:\n${said}`), { fromChild: true });
}

function child(name, args = [], env = {}) {
  const r = spawnSync(process.execPath, ['--expose-gc', path.join(REPO, 'bench/sim.js'), name, ...args], {
    cwd: REPO, encoding: 'utf8', env: { ...process.env, ...env }, maxBuffer: 1 << 20,
  });
  if (r.status !== 0) throw childFailure(`bench/sim.js ${name}`, r);
  return JSON.parse(r.stdout.trim().split('\n').at(-1));
}

const gib = (n) => `${(n / GiB).toFixed(3)} GiB`;
const ms = (n) => `${n.toFixed(n < 10 ? 2 : 0)} ms`;
const x = (n, digits = 2) => `${n.toFixed(digits)}x`;
const results = {};
const line = (text) => console.log(text);

// A section that failed: its line, and under it the whole reason, which the
// first line of a message seldom holds (a child's says only that it failed).
function failed(heading, error) {
  const frames = error?.fromChild ? [] : (error?.stack ?? '').split('\n').filter((l) => /^\s+at /.test(l));
  const [first, ...rest] = [...String(error?.message ?? error).trimEnd().split('\n'), ...frames.map((l) => l.trim())];
  line(`${heading}: failed: ${first}`);
  for (const more of rest) line(more.trim() ? `    ${more}` : '');
  process.exitCode = 1;
}

line(`brindlecot benchmarks: node ${process.version}, ${os.cpus().length} cores, ${(os.totalmem() / GiB).toFixed(0)} GiB`);

const sync = (results.syncRss = child('sync-rss'));
line(`1. sync copies nothing: peak RSS ${gib(sync.peak)} while printing a 1 GiB buffer, ` +
  `${gib(sync.withBuffer)} with the buffer alone: ${x(sync.peak / sync.withBuffer, 3)}`);

const asyncRss = (results.asyncRss = child('async-rss'));
const copy = (results.copy = child('copy'));
const rate = (size, time) => size / GiB / (time / 1000);
line(`2. async copies once: peak RSS ${gib(asyncRss.peak)}, less the process's own ` +
  `${(asyncRss.before / MiB).toFixed(0)} MiB that is ${x((asyncRss.peak - asyncRss.before) / (2 * asyncRss.size), 3)} ` +
  `twice the buffer; the copy ${rate(copy.size, copy.moduleMs).toFixed(2)} GiB/s, Buffer.prototype.copy ` +
  `${rate(copy.size, copy.referenceMs).toFixed(2)} GiB/s: ${x(copy.moduleMs / copy.referenceMs)} its time`);

const loop = (results.eventLoop = child('event-loop'));
line(`3. event loop: p99 delay ${ms(loop.busy.p99 / 1e6)} while ${loop.jobs} jobs of ${loop.delayMs} ms ran, ` +
  `${ms(loop.idle.p99 / 1e6)} idle: ${x(loop.busy.p99 / loop.idle.p99)}`);

results.pool = [];
for (const threads of [1, 4, 16]) {
  const pool = child('pool', ['64', '25'], { UV_THREADPOOL_SIZE: String(threads) });
  results.pool.push(pool);
  line(`4. pool, UV_THREADPOOL_SIZE=${threads} (${pool.limit} at once): ${pool.jobs} jobs of ${pool.delayMs} ms in ` +
    `${ms(pool.ms)}, ceil(${pool.jobs}/${pool.limit}) x ${pool.delayMs} ms = ${ms(pool.expectedMs)}: ` +
    `${x(pool.ms / pool.expectedMs)}`);
}

// In each benchmark host: one under Wine 8 (the system's), one under Wine 10.
results.wine = [];
for (const hostId of BENCH_WINDOWS_HOSTS) {
  try {
    const wine = await wineBenchmark(options.rig, hostId);
    results.wine.push({ host: hostId, ...wine });
    if (wine.down) {
      line(`5. real spooler under Wine (${hostId}): not measured, the rig is not up (${wine.down})`);
    } else {
      line(`5. real spooler under ${wine.wine}: ${ms(wine.brindlecotMs)} per ${wine.size / 1024} KiB job through brindlecot ` +
        `(${wine.host}), ${ms(wine.rawPrintMs)} with raw_print.exe, over ${wine.jobs} jobs each: ` +
        `${x(wine.brindlecotMs / wine.rawPrintMs)}`);
    }
  } catch (error) {
    results.wine.push({ host: hostId, error: error.message });
    failed(`5. real spooler under Wine (${hostId})`, error);
  }
}

try {
  const cups = (results.cups = await cupsBenchmark(options.rig));
  if (cups.down) {
    line(`6-8. CUPS: not measured (${cups.down})`);
  } else {
    const { requests } = cups;
    line(`6. CUPS, small jobs: ${ms(cups.brindlecotMs)} per ${cups.size / 1024} KiB job through brindlecot ` +
      `(${cups.host}) in ${requestsText(requests.brindlecot)}, ${ms(cups.referenceMs)} with cups_raw_print, ` +
      `libcups' destination API in ${requestsText(requests.reference)}, medians of ${cups.jobs} jobs each: ` +
      `${x(cups.brindlecotMs / cups.referenceMs)}`);
    line(`6. CUPS, small jobs at the protocol's least: ${ms(cups.brindlecotMs)} per job through brindlecot, ` +
      `${ms(cups.printJobMs)} with cups_queue_print_job in ${requestsText(requests.printJob)} carrying the ` +
      `document, medians of ${cups.jobs} jobs each: ${x(cups.brindlecotMs / cups.printJobMs)} ` +
      `${goal(cups.brindlecotMs / cups.printJobMs, 1.1)}`);
    line(`7. CUPS, the alternative: ${ms(cups.lpMs)} per job with \`lp -o raw\` spawned per job from node: ` +
      `${x(cups.lpMs / cups.brindlecotMs)} brindlecot's time`);
    const big = cups.big;
    line(`8. CUPS, ${big.size / MiB} MiB: at the printer after ${ms(big.brindlecotDeliveredMs)} through brindlecot ` +
      `(the call returns after ${ms(big.brindlecotReturnedMs)}), ${ms(big.tcpDeliveredMs)} written straight to ` +
      `its TCP port: ${x(big.brindlecotDeliveredMs / big.tcpDeliveredMs)}`);
  }
} catch (error) {
  results.cups = { error: error.message };
  failed('6-8. CUPS', error);
}

try {
  const jobs = (results.cupsJobs = await cupsJobsBenchmark(options.rig));
  if (jobs.down) {
    line(`9-11. CUPS jobs: not measured (${jobs.down})`);
  } else {
    const { getJob, submitJob, getJobs, getJobsRequests, bound } = jobs;
    line(`9. CUPS, GetJobAsync: ${ms(getJob.brindlecotMs)} for a processing job in ` +
      `${requestsText(getJob.requests.brindlecot)}, ${ms(getJob.referenceMs)} for a bare Get-Job-Attributes ` +
      `request on a new connection, medians of ${getJob.queries} each: ` +
      `${x(getJob.brindlecotMs / getJob.referenceMs)} ${goal(getJob.brindlecotMs / getJob.referenceMs, 1.1)} ` +
      `(GetJob on the script thread: ${x(getJob.syncMs / getJob.referenceMs)})`);
    line(`10. CUPS, SubmitJobAsync: ${ms(submitJob.submitJobMs)} per ${submitJob.size / 1024} KiB job, ` +
      `${ms(submitJob.printMs)} with PrintBufferToPrinterAsync, medians of ${submitJob.jobs} jobs each: ` +
      `${x(submitJob.submitJobMs / submitJob.printMs)}`);
    for (const at of getJobs) {
      line(`11. CUPS, GetJobsAsync, ${at.jobs} jobs in a stopped queue, ${at.queues} queues: ${ms(at.brindlecotMs)} ` +
        `in ${requestsText(getJobsRequests.brindlecot)}, ${ms(at.referenceMs)} for one bare Get-Jobs request, ` +
        `medians of ${at.lists} each: ${x(at.brindlecotMs / at.referenceMs)} ` +
        `${goal(at.brindlecotMs / at.referenceMs, 1.3)}`);
    }
    line(`11. CUPS, what the bound costs, GetJobsAsync of ${bound.jobs} jobs: ${ms(bound.settingsMs)} with ` +
      `new Spooler({ timeoutMs: ${bound.boundMs} }), ${ms(bound.defaultMs)} with the default, which is bounded ` +
      `too (${bound.boundMs / 1000} s: no call is unbounded from script); ${ms(bound.unboundedMs)} for its ` +
      `${requestsText(bound.requests)} in C without a bound, medians of ${bound.lists} each: ` +
      `${x(bound.settingsMs / bound.unboundedMs)} ${goal(bound.settingsMs / bound.unboundedMs, 1.05)}; the same ` +
      `requests in C with the module's bound: ${x(bound.boundedMs / bound.unboundedMs)}, libcups' share`);
  }
} catch (error) {
  results.cupsJobs = { error: error.message };
  failed('9-11. CUPS jobs', error);
}

try {
  const printers = (results.cupsPrinters = await cupsPrintersBenchmark(options.rig));
  if (printers.down) {
    line(`12. CUPS printer list: not measured (${printers.down})`);
  } else {
    for (const at of printers.lists) {
      const ratio = at.brindlecotMs / at.referenceMs;
      line(`12. CUPS, GetPrintersAsync, ${at.queues} queues: ${ms(at.brindlecotMs)} in ` +
        `${requestsText(printers.requests.brindlecot)}, ${ms(at.referenceMs)} for one bare CUPS-Get-Printers ` +
        `request for the same attributes, medians of ${at.lists} each: ${x(ratio)}` +
        `${at === printers.lists.at(-1) ? ` ${goal(ratio, 1.3)}` : ''}`);
    }
  }
} catch (error) {
  results.cupsPrinters = { error: error.message };
  failed('12. CUPS printer list', error);
}

try {
  const watchCups = watchCupsBenchmark(options.rig);
  results.watchCups = watchCups.down ? { down: watchCups.down } : watchCups.results;
  if (watchCups.down) line(`21-23. watching through CUPS: not measured (${watchCups.down})`);
  else watchCups.lines.forEach(line);
} catch (error) {
  results.watchCups = { error: error.message };
  failed('21-23. watching through CUPS', error);
}

// In a process of its own: libcups keeps per thread the server it first read,
// and the benchmarks above load the module with the rig's cupsd.
try {
  const r = spawnSync(process.execPath, [path.join(REPO, 'bench/print-server.mjs'), options.rig ?? ''], {
    cwd: REPO, encoding: 'utf8', maxBuffer: 1 << 20, stdio: ['ignore', 'pipe', 'pipe'],
  });
  if (r.status !== 0) throw childFailure('bench/print-server.mjs', r);
  const ps = (results.printServer = JSON.parse(r.stdout.trim().split('\n').at(-1)));
  if (ps.down) {
    line(`13-16. print server: not measured (${ps.down})`);
  } else {
    const over = `over a link of ${ps.delayMs} ms each way`;
    line(`13. print server, one job: ${ms(ps.brindlecotMs)} per ${ps.size / 1024} KiB job with SubmitJobAsync ${over}, ` +
      `${ms(ps.referenceMs)} with cups_print_job's one Print-Job, medians of ${ps.jobs} jobs each: ` +
      `${x(ps.brindlecotMs / ps.referenceMs)}`);
    line(`14. print server, the alternative: ${ms(ps.lpMs)} per job with \`lp -h SERVER -o raw\` spawned per job: ` +
      `${x(ps.lpMs / ps.brindlecotMs)} brindlecot's time`);
    line(`15. print server, GetJobAsync: ${ms(ps.getJob.brindlecotMs)} for a printed job, ${ms(ps.getJob.referenceMs)} ` +
      `for cups_get_job's one Get-Job-Attributes, medians of ${ps.getJob.queries} each: ` +
      `${x(ps.getJob.brindlecotMs / ps.getJob.referenceMs)}`);
    const { tills } = ps;
    line(`16. print server, ${tills.tills} tills x ${tills.jobs} jobs: ${tills.brindlecotPerSecond.toFixed(0)} jobs/s, ` +
      `${tills.referencePerSecond.toFixed(0)} jobs/s from ${tills.tills} cups_print_job processes, medians of ` +
      `${tills.rounds} rounds: ${x(tills.brindlecotPerSecond / tills.referencePerSecond)}`);
  }
} catch (error) {
  results.printServer = { error: error.message };
  failed('13-16. print server', error);
}

try {
  const labels = (results.labelPrinter = await labelPrinterBenchmark(options.rig));
  if (labels.down) {
    line(`17. A label printer application: not measured (${labels.down})`);
  } else {
    line(`17. A label straight to LPrint: ${ms(labels.brindlecotMs)} per ${labels.size}-byte ZPL label with ` +
      `SubmitJobAsync to its printer URI, ${ms(labels.referenceMs)} with cups_print_job's bare Print-Job to the ` +
      `same URI, medians of ${labels.labels} each: ${x(labels.brindlecotMs / labels.referenceMs)}`);
  }
} catch (error) {
  results.labelPrinter = { error: error.message };
  failed('17. A label printer application', error);
}

try {
  const watch = watchBenchmark();
  results.watch = watch.results;
  watch.lines.forEach(line);
} catch (error) {
  results.watch = { error: error.message };
  line(`18-20. watching: failed: ${error.message.split('\n')[0]}`);
  process.exitCode = 1;
}

try {
  const tills = watchTillsBenchmark(options.rig);
  results.watchTills = tills.down ? { down: tills.down } : tills.results;
  if (tills.down) line(`24. print server, tills beside watchers: not measured (${tills.down})`);
  else tills.lines.forEach(line);
} catch (error) {
  results.watchTills = { error: error.message };
  failed('24. print server, tills beside watchers', error);
}

try {
  const longPoll = watchLongPollBenchmark(options.rig);
  results.watchLongPoll = longPoll.down ? { down: longPoll.down } : longPoll.results;
  if (longPoll.down) line(`25. watch, LPrint by long poll: not measured (${longPoll.down})`);
  else longPoll.lines.forEach(line);
} catch (error) {
  results.watchLongPoll = { error: error.message };
  failed('25. watch, LPrint by long poll', error);
}

if (jsonOut) fs.writeFileSync(jsonOut, `${JSON.stringify(results, null, 2)}\n`);
