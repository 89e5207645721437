// The tarball installed into an empty project and used from each Windows host
// under Wine: require() and import() load the packaged prebuild, and both
// functions print through the rig's spooler to the loopback printer.
//
// Needs a running rig: BRINDLECOT_RIG_DIR names its folder, e.g.
//   node harness/rig.mjs start --dir .rig-package
//   BRINDLECOT_RIG_DIR=.rig-package node --test test/package/wine.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { hostPath, hostsFor, openRig, runInHost, UNKNOWN_PRINTER } from '../../harness/index.mjs';

const require = createRequire(import.meta.url);
const { pack, install } = require('./tarball.js');

const rigDir = process.env.BRINDLECOT_RIG_DIR;
const skip = !rigDir && 'BRINDLECOT_RIG_DIR is not set: start a rig and pass its folder';

// Runs in each Windows host inside the user's project; prints one JSON line.
const probe = `
const fs = require('node:fs');
const [printer, unknownPrinter, ...payloadFiles] = process.argv.slice(2);
const outcome = (promise) => promise.then(
  (value) => ({ fulfilled: value === undefined ? 'undefined' : String(value) }),
  (error) => ({ class: error.constructor.name, message: error.message, hasCode: 'code' in error }),
);
(async () => {
  const cjs = require('brindlecot');
  // Through an ES module file, as apps import it: deno resolves an import()
  // written in a CommonJS file with the require condition.
  const esm = await import('./esm-probe.mjs');
  const [first, second] = payloadFiles.map((file) => fs.readFileSync(file));
  const report = {
    modules: Object.keys(require.cache).filter((file) => file.endsWith('.node')),
    esmKeys: Object.keys(esm).sort(),
    esmIsCjs: esm.default === cjs &&
      esm.PrintBufferToPrinter === cjs.PrintBufferToPrinter &&
      esm.PrintBufferToPrinterAsync === cjs.PrintBufferToPrinterAsync,
  };
  report.sync = cjs.PrintBufferToPrinter(first, printer);
  report.async = await outcome(esm.PrintBufferToPrinterAsync(second, printer));
  report.unknownSync = cjs.PrintBufferToPrinter(first, unknownPrinter);
  report.unknownAsync = await outcome(esm.default.PrintBufferToPrinterAsync(first, unknownPrinter));
  console.log(JSON.stringify(report));
})().catch((error) => {
  console.log(JSON.stringify({ crashed: String((error && error.stack) || error) }));
  process.exitCode = 1;
});
`;

test('the installed package under Wine', { skip, timeout: 15 * 60 * 1000 }, async (t) => {
  const rig = openRig(rigDir);
  const project = install(t, pack(t));
  fs.writeFileSync(path.join(project, 'probe.cjs'), probe);
  fs.writeFileSync(path.join(project, 'esm-probe.mjs'), "export * from 'brindlecot';\nexport { default } from 'brindlecot';\n");
  // Every byte value (NUL, CR, LF, ^Z among them) through the sync call, and
  // a larger random payload through the async one.
  const payloads = [Buffer.from(Array.from({ length: 256 }, (_, i) => i)), crypto.randomBytes(256 << 10)];
  const payloadFiles = payloads.map((bytes, i) => {
    const file = path.join(project, `payload-${i + 1}.bin`);
    fs.writeFileSync(file, bytes);
    return file;
  });
  const prebuild = path.join(project, 'node_modules', 'brindlecot', 'prebuilds', 'win32-x64', 'brindlecot.node');

  for (const windowsHost of hostsFor('wine')) {
    await t.test(windowsHost.id, async () => {
      const args = [rig.printer, UNKNOWN_PRINTER, ...payloadFiles.map((file) => hostPath(windowsHost, file))];
      const { code, output, timedOut, report, jobs } = await runInHost(rig, windowsHost, path.join(project, 'probe.cjs'), args,
        { cwd: project, timeoutMs: 120000, jobs: 2, settleMs: 300 });
      assert.equal(timedOut, false, output);
      assert.ok(report, `no report from ${windowsHost.id} (exit ${code}):\n${output}`);
      assert.equal(report.crashed, undefined, report.crashed);
      assert.equal(code, 0, output);

      assert.deepEqual(report.modules.map((m) => m.toLowerCase()), [hostPath(windowsHost, prebuild).toLowerCase()]);
      assert.deepEqual(report.esmKeys, [
        'CancelJob',
        'CancelJobAsync',
        'GetDefaultPrinter',
        'GetDefaultPrinterAsync',
        'GetJob',
        'GetJobAsync',
        'GetJobs',
        'GetJobsAsync',
        'GetPrinterInfo',
        'GetPrinterInfoAsync',
        'GetPrinters',
        'GetPrintersAsync',
        'PrintBufferToPrinter',
        'PrintBufferToPrinterAsync',
        'Spooler',
        'SubmitJob',
        'SubmitJobAsync',
        'WaitForJobAsync',
        'WatchPrinters',
        'default',
      ]);
      assert.equal(report.esmIsCjs, true);

      assert.equal(report.sync, true);
      assert.deepEqual(report.async, { fulfilled: 'undefined' });
      assert.equal(report.unknownSync, false);
      assert.equal(report.unknownAsync.class, 'Error');
      assert.equal(report.unknownAsync.hasCode, false);
      assert.match(report.unknownAsync.message, /^OpenPrinterW failed: \S/);

      assert.ok(jobs.length >= 2, `${jobs.length} of 2 jobs arrived`);
      jobs.slice(0, 2).forEach((job, i) => assert.ok(fs.readFileSync(job.file).equals(payloads[i]), `job ${job.seq} differs from payload ${i + 1}`));
      assert.equal(jobs.length, 2, 'a third job arrived');
    });
  }
});
