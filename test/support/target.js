'use strict';
// Where the script suites print. The same tests run against two targets:
//   sim   the Linux test build and its simulated spooler (default)
//   wine  the Windows module under Wine, printing through Wine's spooler and
//         CUPS to a loopback printer that stores each job as a file
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');

const root = path.join(__dirname, '..', '..');
const kind = process.env.BRINDLECOT_TARGET === 'wine' ? 'wine' : 'sim';

const unknownPrinter = 'brindlecot no such printer';

function simTarget() {
  // BRINDLECOT_RELEASE_DIR: another build of the same modules (e.g. build-asan).
  const release = process.env.BRINDLECOT_RELEASE_DIR
    ? path.resolve(process.env.BRINDLECOT_RELEASE_DIR)
    : path.join(root, 'build', 'Release');
  const sim = require(path.join(release, 'spooler_sim.node'));
  const printerName = 'brindlecot test printer';
  return {
    kind,
    sim,
    modulePath: path.join(release, 'brindlecot.node'),
    unknownPrinter,
    // A fresh simulator with one printer that keeps what it receives.
    async printer(options = {}) {
      sim.reset();
      sim.addPrinter(printerName, options);
      return printerName;
    },
    // A printer whose port fails: the spooler refuses to complete the job.
    async failingPrinter() {
      sim.reset();
      sim.addPrinter(printerName);
      sim.failNext('EndDocPrinter', 6);
      sim.failNext('EndDocPrinter', 6, { skip: 1 });
      return printerName;
    },
    async received(count) {
      const jobs = sim.jobs().filter((job) => job.ended);
      if (jobs.length !== count) {
        throw new Error(`expected ${count} jobs, the spooler has ${jobs.length}`);
      }
      return jobs.map((job) => job.data);
    },
    async leftOpen() {
      return sim.openHandles();
    },
  };
}

function wineTarget() {
  const jobsDir = process.env.BRINDLECOT_RIG_JOBS;
  const consumed = new Set();
  const newJobs = () =>
    fs.readdirSync(jobsDir).filter((f) => f.endsWith('.bin') && !consumed.has(f));
  return {
    kind,
    sim: null,
    modulePath: path.join(root, 'prebuilds', 'win32-x64', 'brindlecot.node'),
    unknownPrinter,
    async printer() {
      newJobs().forEach((f) => consumed.add(f)); // earlier tests' leftovers
      return process.env.BRINDLECOT_RIG_PRINTER;
    },
    async failingPrinter() {
      return process.env.BRINDLECOT_RIG_FAILING_PRINTER;
    },
    // The next `count` jobs the loopback printer stored, in arrival order.
    async received(count, { timeoutMs = 30000 } = {}) {
      const deadline = Date.now() + timeoutMs;
      let files = newJobs();
      while (files.length < count && Date.now() < deadline) {
        await sleep(50);
        files = newJobs();
      }
      if (files.length < count) {
        throw new Error(`expected ${count} jobs, the printer got ${files.length}`);
      }
      await sleep(200); // a job beyond `count` would be a fault
      files = newJobs().sort((a, b) => parseInt(a.slice(4)) - parseInt(b.slice(4)));
      files.forEach((f) => consumed.add(f));
      if (files.length !== count) {
        throw new Error(`expected ${count} jobs, the printer got ${files.length}`);
      }
      return files.map((f) => fs.readFileSync(path.join(jobsDir, f)));
    },
    async leftOpen() {
      return 0; // the real spooler does not tell
    },
  };
}

const target = kind === 'wine' ? wineTarget() : simTarget();
target.brindlecot = require(target.modulePath);
target.simOnly = kind === 'sim' ? false : 'needs the simulated spooler';

module.exports = target;
