// Reading the loopback printer's jobs. Uses only node:fs and node:path, so a
// test running in node.exe under Wine can import it too and pass the Z:\ path.
import fs from 'node:fs';
import path from 'node:path';

// Finished jobs, oldest first: [{ seq, file }]. Half-received jobs (.part) are left out.
export function listJobs(jobsDir) {
  return fs.readdirSync(jobsDir)
    .map((name) => /^job-(\d+)\.bin$/.exec(name))
    .filter(Boolean)
    .map((m) => ({ seq: Number(m[1]), file: path.join(jobsDir, m[0]) }))
    .sort((a, b) => a.seq - b.seq);
}

export const lastJobSeq = (jobsDir) => listJobs(jobsDir).at(-1)?.seq ?? 0;

// Waits until `count` jobs newer than afterSeq have arrived and returns them.
export async function waitForJobs(jobsDir, afterSeq, count = 1, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const jobs = listJobs(jobsDir).filter((j) => j.seq > afterSeq);
    if (jobs.length >= count) return jobs.slice(0, count);
    if (Date.now() > end) {
      throw new Error(`${jobs.length} of ${count} job(s) after #${afterSeq} arrived in ${jobsDir} within ${timeoutMs} ms`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
