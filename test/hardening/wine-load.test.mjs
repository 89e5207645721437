// 500 jobs of mixed sizes (1 byte to 8 MiB) through the Windows module under
// Wine, half sync, half async 16 at a time, to the rig's loopback printer:
// every one arrives, none is corrupted, none is extra. Needs the Wine rig
// that BRINDLECOT_RIG_JSON names (npm run bench starts one).
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { findRig, MODULE, nodeExeOf, REPO, rigModules } from '../../bench/wine/rig.mjs';

const { mixedJobs } = createRequire(import.meta.url)('./wine/mixed-jobs.js');
const COUNT = 500;
const found = findRig();

test(`${COUNT} jobs of mixed sizes under Wine arrive whole`, {
  skip: process.env.BRINDLECOT_RIG_JSON ? false : 'needs the Wine rig (BRINDLECOT_RIG_JSON)',
  timeout: 20 * 60 * 1000,
}, async (t) => {
  assert.ok(!found.down, `the rig is not up: ${found.down}`);
  assert.ok(fs.existsSync(MODULE), `${MODULE} is missing (npm run build:win64)`);
  const { rig, dir } = found;
  const m = await rigModules(dir);
  const seed = Math.floor(Math.random() * 2 ** 32);
  const sent = mixedJobs(seed, COUNT);
  const bytes = sent.reduce((sum, job) => sum + job.length, 0);

  const before = m.lastJobSeq(rig.jobsDir);
  const started = Date.now();
  const run = await m.runNodeExe(nodeExeOf(rig, m), [
    m.toWindowsPath(path.join(REPO, 'test/hardening/wine/print-mixed.js')),
    m.toWindowsPath(MODULE), rig.printer, String(seed), String(COUNT),
  ], { env: rig.env, timeoutMs: 15 * 60 * 1000 });
  assert.equal(run.code, 0, run.output);
  const summary = JSON.parse(run.output.trim().split('\n').at(-1));
  assert.deepEqual(summary.failures, []);

  // Everything the printer got after `before`, once nothing more comes.
  await m.waitForJobs(rig.jobsDir, before, COUNT, 5 * 60 * 1000).catch(() => {});
  const seconds = (Date.now() - started) / 1000;
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const received = m.listJobs(rig.jobsDir).filter((job) => job.seq > before);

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
