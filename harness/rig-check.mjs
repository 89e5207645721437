// Proves a running rig end to end with the reference program
// build-win64/bench/raw_print.exe (bench/native/build.sh) and the default
// Windows host, under each Wine the rig serves:
//   node harness/rig-check.mjs [--dir DIR]    (after `node harness/rig.mjs start`)
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  DEFAULT_RIG_DIR, DEFAULT_WINDOWS_HOST, host, hostPath, listJobs, openRig, RAW_PRINT, runInHost,
  runWindowsProgram, toWindowsPath,
} from './index.mjs';

const args = process.argv.slice(2);
const rig = openRig(args[0] === '--dir' ? args[1] : DEFAULT_RIG_DIR);
const work = path.join(rig.dir, 'check');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

function payloadFile(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return toWindowsPath(file);
}

async function check(name, fn) {
  const t = Date.now();
  await fn();
  console.log(`ok   ${name} (${Date.now() - t} ms)`);
}

for (const wine of Object.keys(rig.wines)) {
  const print = (printer, file, repeat = 1, jobs = 0) =>
    runWindowsProgram(rig, wine, RAW_PRINT, [printer, file, String(repeat)], { timeoutMs: 60000, jobs });

  const payloads = [
    ['all 256 byte values', Buffer.from(Array.from({ length: 256 }, (_, i) => i))],
    ['5 MiB random', crypto.randomBytes(5 << 20)],
  ];
  for (const [name, bytes] of payloads) {
    await check(`${wine}: ${name} arrive byte-identical`, async () => {
      const r = await print(rig.printer, payloadFile(`${bytes.length}.bin`, bytes), 1, 1);
      assert.equal(r.code, 0, r.output);
      assert.equal(r.jobs.length, 1, 'the job did not arrive');
      assert.ok(fs.readFileSync(r.jobs[0].file).equals(bytes), `${r.jobs[0].file} differs from the payload`);
    });
  }

  await check(`${wine}: 20 jobs in a row all arrive`, async () => {
    const bytes = crypto.randomBytes(4096);
    const r = await print(rig.printer, payloadFile('4k.bin', bytes), 20, 20);
    assert.equal(r.code, 0, r.output);
    assert.equal(r.jobs.length, 20, `${r.jobs.length} of 20 jobs arrived`);
    for (const job of r.jobs) assert.ok(fs.readFileSync(job.file).equals(bytes), job.file);
    console.log(`     ${r.output.trim()}`);
  });

  const failures = [
    [rig.failingPrinter, 'EndDocPrinter failed: 6'],
    ['brindlecot-no-such-printer', 'OpenPrinterW failed: 1801'],
  ];
  for (const [printer, expected] of failures) {
    await check(`${wine}: ${printer}: ${expected}`, async () => {
      const r = await print(printer, payloadFile('small.bin', Buffer.from('x')));
      assert.equal(r.code, 1, r.output);
      assert.equal(r.output.trim(), expected);
    });
  }
}

const windowsHost = host(DEFAULT_WINDOWS_HOST);
if (rig.wines[windowsHost.wine]) {
  await check(`${windowsHost.id} lists the jobs folder through Z:\\ and requires the harness's jobs.js`, async () => {
    const script = path.join(work, 'list.js');
    fs.writeFileSync(script, `
const fs = require('node:fs');
const { listJobs } = require(process.argv[2]);
console.log(JSON.stringify({ names: fs.readdirSync(process.argv[3]), jobs: listJobs(process.argv[3]).length }));
`);
    const jobsModule = path.join(path.dirname(new URL(import.meta.url).pathname), 'jobs.js');
    const r = await runInHost(rig, windowsHost, script, [hostPath(windowsHost, jobsModule), hostPath(windowsHost, rig.jobsDir)]);
    assert.equal(r.code, 0, r.output);
    assert.deepEqual(r.report.names.sort(), fs.readdirSync(rig.jobsDir).sort());
    assert.equal(r.report.jobs, listJobs(rig.jobsDir).length);
  });

  await check(`${windowsHost.id} --test --test-concurrency=1 runs a folder, exit code follows failures`, async () => {
    const dir = path.join(work, 'tests');
    fs.mkdirSync(dir);
    const good = "import test from 'node:test';\ntest('passes', () => {});\n";
    fs.writeFileSync(path.join(dir, 'a.test.mjs'), good);
    fs.writeFileSync(path.join(dir, 'b.test.mjs'), good);
    const runTests = () => runWindowsProgram(rig, windowsHost.wine, windowsHost.executable(),
      ['--test', '--test-concurrency=1', toWindowsPath(dir)], { cwd: work });
    let r = await runTests();
    assert.equal(r.code, 0, r.output);
    assert.match(r.output, /# pass 2/);
    fs.writeFileSync(path.join(dir, 'c.test.mjs'), "import test from 'node:test';\ntest('fails', () => { throw new Error('no'); });\n");
    r = await runTests();
    assert.equal(r.code, 1, r.output);
    assert.match(r.output, /# pass 2/);
    assert.match(r.output, /# fail 1/);
  });
}

console.log('rig check passed');
