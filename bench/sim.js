'use strict';
// One measurement against the simulated spooler, in a process of its own so
// that its memory figures are its own. Prints one JSON object.
//
//   node bench/sim.js sync-rss | async-rss | copy | event-loop | pool N L
//
// The printers are { keep: false }: the simulator then records only a size
// and a checksum, and what memory the process uses is the module's.
const fs = require('node:fs');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
const target = require('../harness/target');
const { poolSize } = require('../harness/pool-size');
const { poolCallLimit } = require('../harness/pool-limit');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = target.brindlecot;
const sim = target.sim;
const PRINTER = 'bench printer';
const GiB = 2 ** 30;

function freshPrinter() {
  sim.reset();
  sim.addPrinter(PRINTER, { keep: false });
}

// VmRSS and VmHWM (the peak) in bytes; resetPeak() sets the peak to the
// present RSS (Linux: "5" to clear_refs).
function memory() {
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { rss: kib('VmRSS'), peak: kib('VmHWM') };
}
const resetPeak = () => fs.writeFileSync('/proc/self/clear_refs', '5');

// A buffer whose every page is resident.
const residentBuffer = (size) => Buffer.alloc(size, 0x5a);

function checkJob(size) {
  const [job] = sim.jobs();
  if (!job || !job.ended || job.size !== size) throw new Error('the job did not reach the spooler whole');
}

const benchmarks = {
  'sync-rss'() {
    freshPrinter();
    const before = memory().rss;
    const buffer = residentBuffer(GiB);
    const withBuffer = memory().rss;
    resetPeak();
    const started = performance.now();
    if (!PrintBufferToPrinter(buffer, PRINTER)) throw new Error('the sync job failed');
    const ms = performance.now() - started;
    checkJob(GiB);
    return { size: GiB, before, withBuffer, peak: memory().peak, ms };
  },

  async 'async-rss'() {
    freshPrinter();
    const before = memory().rss;
    const buffer = residentBuffer(GiB);
    const withBuffer = memory().rss;
    resetPeak();
    await PrintBufferToPrinterAsync(buffer, PRINTER);
    checkJob(GiB);
    return { size: GiB, before, withBuffer, peak: memory().peak };
  },

  // The copy happens inside the call, before the promise is returned; the
  // reference copies into fresh, untouched memory as the module's copy does.
  // Garbage is collected before each timing (run with --expose-gc): a 1 GiB
  // buffer left for the collector would be freed inside whichever call
  // happens to trigger the collection.
  async copy() {
    const collect = global.gc ?? (() => {});
    const size = GiB;
    const source = residentBuffer(size);
    const module = [];
    const reference = [];
    for (let round = 0; round < 5; round++) {
      freshPrinter();
      collect();
      let target = Buffer.allocUnsafeSlow(size);
      let started = performance.now();
      source.copy(target);
      reference.push(performance.now() - started);
      target = null;
      collect();
      started = performance.now();
      const promise = PrintBufferToPrinterAsync(source, PRINTER);
      module.push(performance.now() - started);
      await promise;
      checkJob(size);
    }
    const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
    return { size, moduleMs: median(module), referenceMs: median(reference), module, reference };
  },

  async 'event-loop'() {
    const jobs = 64;
    const delayMs = 50;
    freshPrinter();
    const p99 = async (during) => {
      const histogram = monitorEventLoopDelay({ resolution: 1 });
      histogram.enable();
      const started = performance.now();
      await during();
      const ms = performance.now() - started;
      histogram.disable();
      return { p99: histogram.percentile(99), max: histogram.max, ms };
    };
    // Warm-up: the pool's threads start on first use.
    await Promise.all(Array.from({ length: 8 }, () => PrintBufferToPrinterAsync(Buffer.from('w'), PRINTER)));
    sim.delay('WritePrinter', delayMs);
    const busy = await p99(() => Promise.all(Array.from({ length: jobs }, (_, i) =>
      PrintBufferToPrinterAsync(Buffer.alloc(4096, i), PRINTER))));
    sim.delay('WritePrinter', 0);
    const idle = await p99(() => new Promise((resolve) => setTimeout(resolve, busy.ms)));
    return { jobs, delayMs, busy, idle };
  },

  async pool(jobs = '64', delayMs = '25') {
    const n = Number(jobs);
    const l = Number(delayMs);
    freshPrinter();
    const threads = poolSize();
    // The module keeps half the pool for the app: that many jobs run at once.
    const limit = poolCallLimit();
    // Warm-up: start every pool thread before timing.
    sim.delay('WritePrinter', 5);
    await Promise.all(Array.from({ length: threads }, () => PrintBufferToPrinterAsync(Buffer.from('w'), PRINTER)));
    sim.delay('WritePrinter', l);
    const started = performance.now();
    await Promise.all(Array.from({ length: n }, (_, i) => PrintBufferToPrinterAsync(Buffer.from([i]), PRINTER)));
    const ms = performance.now() - started;
    return { jobs: n, delayMs: l, threads, limit, ms, expectedMs: Math.ceil(n / limit) * l };
  },
};

const [name, ...args] = process.argv.slice(2);
if (!benchmarks[name]) {
  console.error(`usage: node bench/sim.js ${Object.keys(benchmarks).join('|')} [args]`);
  process.exit(2);
}
Promise.resolve(benchmarks[name](...args)).then(
  (result) => console.log(JSON.stringify(result)),
  (error) => {
    console.error(error);
    process.exitCode = 1;
  },
);
