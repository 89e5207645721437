'use strict';
// The loopback printer's jobs: one file per TCP connection, job-<seq>.part
// while it arrives, job-<seq>.bin once whole. node: built-ins only, so a test
// inside a Windows host can read the folder through its Z:\ path.
const fs = require('node:fs');
const path = require('node:path');

// Finished jobs, oldest first: [{ seq, file }]. Half-received jobs are left out.
function listJobs(jobsDir) {
  return fs.readdirSync(jobsDir)
    .map((name) => /^job-(\d+)\.bin$/.exec(name))
    .filter(Boolean)
    .map((m) => ({ seq: Number(m[1]), file: path.join(jobsDir, m[0]) }))
    .sort((a, b) => a.seq - b.seq);
}

const lastJobSeq = (jobsDir) => listJobs(jobsDir).at(-1)?.seq ?? 0;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `count` jobs newer than afterSeq have arrived and returns them.
async function waitForJobs(jobsDir, afterSeq, count = 1, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const jobs = listJobs(jobsDir).filter((j) => j.seq > afterSeq);
    if (jobs.length >= count) return jobs.slice(0, count);
    if (Date.now() > end) {
      throw new Error(`${jobs.length} of ${count} job(s) after #${afterSeq} arrived in ${jobsDir} within ${timeoutMs} ms`);
    }
    await sleep(50);
  }
}

// Jobs after afterSeq: waits for `count` of them (as long as timeoutMs
// allows), then `settleMs` more so that a job beyond the count shows too.
// Never throws for a shortfall: the caller compares what it got.
async function collectJobs(jobsDir, afterSeq, { count = 0, timeoutMs = 30000, settleMs = 0 } = {}) {
  if (count > 0) await waitForJobs(jobsDir, afterSeq, count, timeoutMs).catch(() => {});
  if (settleMs > 0) await sleep(settleMs);
  return listJobs(jobsDir).filter((j) => j.seq > afterSeq);
}

module.exports = { listJobs, lastJobSeq, collectJobs };
