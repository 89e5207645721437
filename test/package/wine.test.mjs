// The tarball installed into an empty project and used from the Windows
// node.exe (18, 20 and 22) under Wine: require() and import() load the
// packaged prebuild, and both functions print through the rig's spooler to
// the loopback printer.
//
// Needs a running rig: BRINDLECOT_RIG_JSON names its rig.json, e.g.
//   BRINDLECOT_RIG_DIR=$PWD/.rig-package node scripts/rig/index.mjs start
//   BRINDLECOT_RIG_JSON=$PWD/.rig-package/rig.json node --test test/package/wine.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';

const require = createRequire(import.meta.url);
const { pack, install } = require('./tarball.js');

const rigJson = process.env.BRINDLECOT_RIG_JSON;
const skip = !rigJson && 'BRINDLECOT_RIG_JSON is not set: start a rig and pass its rig.json';

// Runs in node.exe inside the user's project; prints one JSON line.
const probe = `
const fs = require('node:fs');
const [printer, unknownPrinter, ...payloadFiles] = process.argv.slice(2);
const outcome = (promise) => promise.then(
  (value) => ({ fulfilled: value === undefined ? 'undefined' : String(value) }),
  (error) => ({ class: error.constructor.name, message: error.message, hasCode: 'code' in error }),
);
(async () => {
  const cjs = require('brindlecot');
  const esm = await import('brindlecot');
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
  const rig = JSON.parse(fs.readFileSync(rigJson, 'utf8'));
  // The rig's helpers keep their files in the rig's own folder.
  process.env.BRINDLECOT_RIG_DIR ??= path.dirname(path.resolve(rigJson));
  const { runNodeExe, toWindowsPath } = await import('../../scripts/rig/wine.mjs');
  const { lastJobSeq, listJobs, waitForJobs } = await import('../../scripts/rig/jobs.mjs');
  const { ensureNodeWin, NODE_WIN_VERSIONS } = await import('../../scripts/rig/node-win.mjs');

  const project = install(t, pack(t));
  fs.writeFileSync(path.join(project, 'probe.cjs'), probe);
  // Every byte value (NUL, CR, LF, ^Z among them) through the sync call, and
  // a larger random payload through the async one.
  const payloads = [Buffer.from(Array.from({ length: 256 }, (_, i) => i)), crypto.randomBytes(256 << 10)];
  const payloadFiles = payloads.map((bytes, i) => {
    const file = path.join(project, `payload-${i + 1}.bin`);
    fs.writeFileSync(file, bytes);
    return toWindowsPath(file);
  });
  const prebuild = toWindowsPath(path.join(project, 'node_modules', 'brindlecot', 'prebuilds', 'win32-x64', 'brindlecot.node'));

  for (const version of NODE_WIN_VERSIONS) {
    await t.test(`node.exe ${version}`, async () => {
      const nodeExe = rig.nodeExe?.[version] ?? ensureNodeWin(version);
      const before = lastJobSeq(rig.jobsDir);
      const args = [toWindowsPath(path.join(project, 'probe.cjs')), rig.printer, 'brindlecot no such printer', ...payloadFiles];
      const { code, output, timedOut } = await runNodeExe(nodeExe, args, { env: rig.env, cwd: project, timeoutMs: 120000 });
      assert.equal(timedOut, false, output);
      const line = output.split(/\r?\n/).findLast((l) => l.startsWith('{'));
      assert.ok(line, `no report from node.exe (exit ${code}):\n${output}`);
      const report = JSON.parse(line);
      assert.equal(report.crashed, undefined, report.crashed);
      assert.equal(code, 0, output);

      assert.deepEqual(report.modules.map((m) => m.toLowerCase()), [prebuild.toLowerCase()]);
      assert.deepEqual(report.esmKeys, [
        'GetDefaultPrinter',
        'GetDefaultPrinterAsync',
        'GetPrinterInfo',
        'GetPrinterInfoAsync',
        'GetPrinters',
        'GetPrintersAsync',
        'PrintBufferToPrinter',
        'PrintBufferToPrinterAsync',
        'default',
      ]);
      assert.equal(report.esmIsCjs, true);

      assert.equal(report.sync, true);
      assert.deepEqual(report.async, { fulfilled: 'undefined' });
      assert.equal(report.unknownSync, false);
      assert.equal(report.unknownAsync.class, 'Error');
      assert.equal(report.unknownAsync.hasCode, false);
      assert.match(report.unknownAsync.message, /^OpenPrinterW failed: \S/);

      const jobs = await waitForJobs(rig.jobsDir, before, 2, 30000);
      jobs.forEach((job, i) => assert.ok(fs.readFileSync(job.file).equals(payloads[i]), `job ${job.seq} differs from payload ${i + 1}`));
      await sleep(300);
      assert.equal(listJobs(rig.jobsDir).filter((job) => job.seq > before).length, 2, 'a third job arrived');
    });
  }
});
