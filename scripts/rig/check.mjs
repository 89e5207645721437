// Proves a running rig end to end with the reference program
// build-win64/bench/raw_print.exe (bench/native/build.sh) and node.exe 20:
//   node scripts/rig/check.mjs      (after `node scripts/rig/index.mjs start`)
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { lastJobSeq, listJobs, waitForJobs } from './jobs.mjs';
import { ensureNodeWin } from './node-win.mjs';
import { REPO, RIG_DIR } from './paths.mjs';
import { runNodeExe, runWindowsExe, toWindowsPath } from './wine.mjs';
import { RIG_JSON } from './index.mjs';

const rig = JSON.parse(fs.readFileSync(RIG_JSON, 'utf8'));
const rawPrint = path.join(REPO, 'build-win64/bench/raw_print.exe');
const work = path.join(RIG_DIR, 'check');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

function payloadFile(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return toWindowsPath(file);
}

const print = (printer, file, repeat = 1) =>
  runWindowsExe(rawPrint, [printer, file, String(repeat)], { env: rig.env, timeoutMs: 60000 });

async function check(name, fn) {
  const t = Date.now();
  await fn();
  console.log(`ok   ${name} (${Date.now() - t} ms)`);
}

const payloads = [
  ['all 256 byte values', Buffer.from(Array.from({ length: 256 }, (_, i) => i))],
  ['5 MiB random', crypto.randomBytes(5 << 20)],
];
for (const [name, bytes] of payloads) {
  await check(`${name} arrive byte-identical`, async () => {
    const before = lastJobSeq(rig.jobsDir);
    const r = await print(rig.printer, payloadFile(`${bytes.length}.bin`, bytes));
    assert.equal(r.code, 0, r.output);
    const [job] = await waitForJobs(rig.jobsDir, before, 1);
    assert.ok(fs.readFileSync(job.file).equals(bytes), `${job.file} differs from the payload`);
  });
}

await check('20 jobs in a row all arrive', async () => {
  const bytes = crypto.randomBytes(4096);
  const before = lastJobSeq(rig.jobsDir);
  const r = await print(rig.printer, payloadFile('4k.bin', bytes), 20);
  assert.equal(r.code, 0, r.output);
  const jobs = await waitForJobs(rig.jobsDir, before, 20);
  for (const job of jobs) assert.ok(fs.readFileSync(job.file).equals(bytes), job.file);
  console.log(`     ${r.output.trim()}`);
});

const failures = [
  [rig.failingPrinter, 'EndDocPrinter failed: 6'],
  ['brindlecot-no-such-printer', 'OpenPrinterW failed: 1801'],
];
for (const [printer, expected] of failures) {
  await check(`${printer}: ${expected}`, async () => {
    const r = await print(printer, payloadFile('small.bin', Buffer.from('x')));
    assert.equal(r.code, 1, r.output);
    assert.equal(r.output.trim(), expected);
  });
}

const node20 = ensureNodeWin('20.20.2');

await check('node.exe 20 lists the jobs dir through Z:\\ and imports jobs.mjs', async () => {
  const script = path.join(work, 'list.mjs');
  fs.writeFileSync(script, `
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';
const { listJobs } = await import(pathToFileURL(process.argv[2]).href);
console.log(JSON.stringify({ names: fs.readdirSync(process.argv[3]), jobs: listJobs(process.argv[3]).length }));
`);
  const r = await runNodeExe(node20, [toWindowsPath(script), rig.jobsModuleWindows, rig.jobsDirWindows], { env: rig.env });
  assert.equal(r.code, 0, r.output);
  const seen = JSON.parse(r.output);
  assert.deepEqual(seen.names.sort(), fs.readdirSync(rig.jobsDir).sort());
  assert.equal(seen.jobs, listJobs(rig.jobsDir).length);
});

await check('node.exe 20 --test --test-concurrency=1 runs a directory, exit code follows failures', async () => {
  const dir = path.join(work, 'tests');
  fs.mkdirSync(dir);
  const good = "import test from 'node:test';\ntest('passes', () => {});\n";
  fs.writeFileSync(path.join(dir, 'a.test.mjs'), good);
  fs.writeFileSync(path.join(dir, 'b.test.mjs'), good);
  let r = await runNodeExe(node20, ['--test', '--test-concurrency=1', toWindowsPath(dir)], { env: rig.env, cwd: work });
  assert.equal(r.code, 0, r.output);
  assert.match(r.output, /# pass 2/);
  fs.writeFileSync(path.join(dir, 'c.test.mjs'), "import test from 'node:test';\ntest('fails', () => { throw new Error('no'); });\n");
  r = await runNodeExe(node20, ['--test', '--test-concurrency=1', toWindowsPath(dir)], { env: rig.env, cwd: work });
  assert.equal(r.code, 1, r.output);
  assert.match(r.output, /# pass 2/);
  assert.match(r.output, /# fail 1/);
});

console.log('rig check passed');
