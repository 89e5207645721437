'use strict';
// The target a script suite prints to, chosen by the runner through
// BRINDLECOT_TARGET (default sim). The same tests run against each:
//   sim    the Linux test build over the simulated spooler (build/Release)
//   wine   the Windows module in a Windows host under Wine, printing through
//          Wine's spooler and CUPS to the rig's loopback printer, which keeps
//          each job as a file (BRINDLECOT_JOBS_DIR: that folder)
//   cups   the Linux module printing through the rig's cupsd (CUPS_SERVER)
//          to the same loopback printer; its failing printer is a queue that
//          refuses jobs, since CUPS accepts a job before it tries the port
// A test names the capabilities it needs and is skipped, with the reason,
// where the target lacks one:
//   test('...', { skip: target.skipUnless('faultInjection') }, ...)
//
// CommonJS and node: built-ins only: Windows hosts (node.exe 18 and later,
// bun, deno) require this file too.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { setTimeout: sleep } = require('node:timers/promises');
const { prebuildPath, simReleaseDir } = require('./paths');
const { listJobs } = require('./jobs');
const {
  FAILING_PRINTER, LOOPBACK_PRINTER, REJECTING_PRINTER, SIM_PRINTER, UNKNOWN_PRINTER,
} = require('./printers');
const { CAPABILITIES, TARGETS } = require('./capabilities');
// The package's face over the native module, as index.js gives it.
const { addWatch } = require('../lib/watch');

function simTarget(env) {
  const release = simReleaseDir(env.BRINDLECOT_RELEASE_DIR);
  const sim = require(`${release}/spooler_sim.node`);
  return {
    sim,
    modulePath: `${release}/brindlecot.node`,
    // A fresh simulator with one printer that keeps what it receives.
    async printer(options = {}) {
      sim.reset();
      sim.addPrinter(SIM_PRINTER, options);
      return SIM_PRINTER;
    },
    // A printer whose port fails: the spooler refuses to complete the job.
    async failingPrinter() {
      sim.reset();
      sim.addPrinter(SIM_PRINTER);
      sim.failNext('EndDocPrinter', 6);
      sim.failNext('EndDocPrinter', 6, { skip: 1 });
      return SIM_PRINTER;
    },
    async received(count) {
      const jobs = sim.jobs().filter((job) => job.ended);
      if (jobs.length !== count) {
        throw new Error(`expected ${count} jobs, the spooler has ${jobs.length}`);
      }
      return jobs.map((job) => job.data);
    },
  };
}

// The loopback printer's folder, read job by job: each test sees only the
// jobs that arrived since it asked for the printer.
function loopbackJobs(jobsDir) {
  const consumed = new Set();
  const fresh = () => listJobs(jobsDir).filter((job) => !consumed.has(job.seq));
  return {
    skipEarlier() {
      fresh().forEach((job) => consumed.add(job.seq)); // earlier tests' leftovers
    },
    // The next `count` jobs, in arrival order.
    async received(count, { timeoutMs = 30000 } = {}) {
      const deadline = Date.now() + timeoutMs;
      let jobs = fresh();
      while (jobs.length < count && Date.now() < deadline) {
        await sleep(50);
        jobs = fresh();
      }
      if (jobs.length < count) {
        throw new Error(`expected ${count} jobs, the printer got ${jobs.length}`);
      }
      await sleep(200); // a job beyond `count` would be a fault
      jobs = fresh();
      jobs.forEach((job) => consumed.add(job.seq));
      if (jobs.length !== count) {
        throw new Error(`expected ${count} jobs, the printer got ${jobs.length}`);
      }
      return jobs.map((job) => fs.readFileSync(job.file));
    },
  };
}

// A queue of the rig's cupsd (CUPS_SERVER) that refuses every job: made on
// first use, so that Wine's printer list never shows it.
function rejectingQueue(env) {
  const options = { env, stdio: 'pipe' };
  execFileSync('lpadmin', ['-p', REJECTING_PRINTER, '-E', '-v', 'socket://127.0.0.1:9'], options);
  execFileSync('cupsreject', [REJECTING_PRINTER], options);
  return REJECTING_PRINTER;
}

function loopbackTarget(env, modulePath, failingPrinter) {
  const jobsDir = env.BRINDLECOT_JOBS_DIR;
  if (!jobsDir) throw new Error('BRINDLECOT_JOBS_DIR is not set: the runner names the loopback printer\'s folder');
  const jobs = loopbackJobs(jobsDir);
  return {
    sim: null,
    modulePath,
    async printer() {
      jobs.skipEarlier();
      return LOOPBACK_PRINTER;
    },
    async failingPrinter() {
      return failingPrinter();
    },
    received: jobs.received,
  };
}

function makeTarget(env = process.env) {
  const kind = env.BRINDLECOT_TARGET || 'sim';
  const definition = TARGETS[kind];
  if (!definition) throw new Error(`unknown BRINDLECOT_TARGET ${kind}: one of ${Object.keys(TARGETS).join(', ')}`);
  const made = {
    sim: () => simTarget(env),
    wine: () => loopbackTarget(env, prebuildPath('win32-x64'), () => FAILING_PRINTER),
    // BRINDLECOT_CUPS_MODULE: another build of the Linux module (scripts/test-asan.sh's).
    cups: () => loopbackTarget(env, env.BRINDLECOT_CUPS_MODULE || prebuildPath(`linux-${process.arch}`),
      () => rejectingQueue(env)),
  }[kind]();
  const capabilities = new Set(definition.capabilities);
  const target = {
    kind,
    description: definition.description,
    capabilities: [...capabilities],
    unknownPrinter: UNKNOWN_PRINTER,
    // How the spooler words the failures the suites provoke: a name that
    // names no printer, and a job to failingPrinter().
    failureText: definition.failureText,
    ...made,
    has: (name) => {
      if (!CAPABILITIES[name]) throw new Error(`unknown capability ${name}`);
      return capabilities.has(name);
    },
    // false when the target has every capability named, else the reason to skip.
    skipUnless: (...names) => {
      const missing = names.filter((name) => !target.has(name));
      return missing.length === 0 ? false : `needs ${missing.join(', ')}, which ${definition.description} lacks`;
    },
    // After each test of the file no printer handle is open, where the target
    // counts them; elsewhere a skipped test says that the check is not made.
    checkHandlesClosedAfterEach(test) {
      if (target.has('handleCount')) {
        test.afterEach(() => assert.equal(target.sim.openHandles(), 0, 'a printer handle was left open'));
      } else {
        test('no printer handle is left open after a test', { skip: target.skipUnless('handleCount') }, () => {});
      }
    },
  };
  target.brindlecot = addWatch(require(target.modulePath));
  return target;
}

module.exports = makeTarget();
