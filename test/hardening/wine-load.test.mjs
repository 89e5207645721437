// 500 jobs of mixed sizes (1 byte to 8 MiB) through the Windows module under
// Wine, half sync, half async 16 at a time, to the rig's loopback printer:
// every one arrives, none is corrupted, none is extra. Needs the running rig
// whose folder BRINDLECOT_RIG_DIR names (scripts/test-e2e.mjs passes its own).
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { DEFAULT_WINDOWS_HOST, host, hostPath, openRig, prebuildPath, runInHost } from '../../harness/index.mjs';

const { mixedJobs } = createRequire(import.meta.url)('./wine/mixed-jobs.js');
const COUNT = 500;
const MODULE = prebuildPath('win32-x64');
const rigDir = process.env.BRINDLECOT_RIG_DIR;

test(`${COUNT} jobs of mixed sizes under Wine arrive whole`, {
  skip: rigDir ? false : 'needs the Wine rig (BRINDLECOT_RIG_DIR)',
  timeout: 20 * 60 * 1000,
}, async (t) => {
  const rig = openRig(rigDir);
  assert.ok(fs.existsSync(MODULE), `${MODULE} is missing (npm run build:win64)`);
  const windowsHost = host(DEFAULT_WINDOWS_HOST);
  const seed = Math.floor(Math.random() * 2 ** 32);
  const sent = mixedJobs(seed, COUNT);
  const bytes = sent.reduce((sum, job) => sum + job.length, 0);

  const started = Date.now();
  // Everything the printer got after the start, once nothing more comes.
  const run = await runInHost(rig, windowsHost, fileURLToPath(new URL('./wine/print-mixed.js', import.meta.url)),
    [hostPath(windowsHost, MODULE), rig.printer, String(seed), String(COUNT)],
    { timeoutMs: 15 * 60 * 1000, jobs: COUNT, jobTimeoutMs: 5 * 60 * 1000, settleMs: 2000 });
  assert.equal(run.code, 0, run.output);
  const summary = run.report;
  assert.deepEqual(summary.failures, []);
  const received = run.jobs;
  const lastArrival = Math.max(started, ...received.map((job) => fs.statSync(job.file).mtimeMs));
  const seconds = (lastArrival - started) / 1000;

  const hash = (b) => crypto.createHash('sha256').update(b).digest('hex');
  const expected = new Map();
  for (const job of sent) expected.set(hash(job), (expected.get(hash(job)) ?? 0) + 1);
  const extra = [];
  for (const job of received) {
    const h = hash(fs.readFileSync(job.file));
    if (expected.get(h)) expected.set(h, expected.get(h) - 1);
    else extra.push(path.basename(job.file));
  }
  const lost = [...expected.values()].reduce((a, b) => a + b, 0);
  t.diagnostic(`seed ${seed}: ${COUNT} jobs, ${(bytes / 2 ** 20).toFixed(1)} MiB, printed in ` +
    `${(summary.ms / 1000).toFixed(1)} s (sync half ${(summary.syncMs / 1000).toFixed(1)} s, ` +
    `async half ${(summary.asyncMs / 1000).toFixed(1)} s), the last arrived ${seconds.toFixed(1)} s after the start; ` +
    `${received.length} received, ${lost} lost, ${extra.length} corrupted or extra`);
  assert.equal(lost, 0, `${lost} jobs lost`);
  assert.deepEqual(extra, [], 'jobs that match nothing sent');
  assert.equal(received.length, COUNT);
  // Checked: this run's files go, so that repeated runs do not fill the disk.
  for (const job of received) fs.rmSync(job.file, { force: true });
});
