'use strict';
// Runs in node.exe under Wine (and in Linux node for the CUPS benchmark):
// prints FILE to PRINTER REPEAT times with PrintBufferToPrinter and prints the
// time of each job as JSON. The same job, the same spooler calls as
// build-win64/bench/raw_print.exe (bench/native/cups_raw_print on CUPS).
//
//   node.exe print-jobs.js MODULE PRINTER FILE REPEAT
const fs = require('node:fs');
const { performance } = require('node:perf_hooks');

const [modulePath, printer, file, repeat] = process.argv.slice(2);
const { PrintBufferToPrinter } = require(modulePath);
const data = fs.readFileSync(file);
const times = [];
for (let i = 0; i < Number(repeat); i++) {
  const started = performance.now();
  if (!PrintBufferToPrinter(data, printer)) {
    console.log(JSON.stringify({ error: `job ${i + 1} failed` }));
    process.exit(1);
  }
  times.push(performance.now() - started);
}
console.log(JSON.stringify({ size: data.length, times }));
