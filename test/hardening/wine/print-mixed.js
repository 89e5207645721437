'use strict';
// Runs in node.exe under Wine: prints the mixed jobs of SEED, the first half
// one by one with PrintBufferToPrinter, the second with
// PrintBufferToPrinterAsync, 16 in flight at a time. Prints a JSON summary.
//
//   node.exe print-mixed.js MODULE PRINTER SEED COUNT
const { performance } = require('node:perf_hooks');
const { mixedJobs } = require('./mixed-jobs');

const [modulePath, printer, seed, count] = process.argv.slice(2);
const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = require(modulePath);
const jobs = mixedJobs(Number(seed), Number(count));
const half = Math.floor(jobs.length / 2);
const failures = [];

(async () => {
  const started = performance.now();
  for (let i = 0; i < half; i++) {
    if (!PrintBufferToPrinter(jobs[i], printer)) failures.push(`sync job ${i}`);
  }
  const syncMs = performance.now() - started;
  let next = half;
  const lane = async () => {
    while (next < jobs.length) {
      const i = next++;
      await PrintBufferToPrinterAsync(jobs[i], printer).catch((e) => failures.push(`async job ${i}: ${e.message}`));
    }
  };
  await Promise.all(Array.from({ length: 16 }, lane));
  const ms = performance.now() - started;
  console.log(JSON.stringify({ printed: jobs.length - failures.length, failures, syncMs, asyncMs: ms - syncMs, ms }));
})();
