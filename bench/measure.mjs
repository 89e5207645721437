// What the benchmarks measure with: the median, a reference client's "times:"
// line, a call timed one run after another, jobs checked where they arrive,
// the requests a call costs, and a ratio's goal.
import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { collectJobs } from '../harness/index.mjs';

export const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// The times in ms that reference client `who` printed in `out`.
export function timesOf(out, who) {
  const found = /^times:(.*)$/m.exec(out);
  if (!found) throw new Error(`${who} said: ${out.trim()}`);
  return found[1].trim().split(/\s+/).map(Number);
}

// `call` awaited `count` times: each one's time in ms.
export async function timed(count, call) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const started = performance.now();
    await call();
    times.push(performance.now() - started);
  }
  return times;
}

// Waits for the `count` jobs after `before` in `jobsDir`, checks each against
// `expected`, removes them; `kind` names the run in a shortfall.
export async function delivered(jobsDir, before, count, expected, kind) {
  const jobs = await collectJobs(jobsDir, before, { count, timeoutMs: 120000 });
  if (jobs.length !== count) throw new Error(`${kind ? `${kind}: ` : ''}${jobs.length} of ${count} jobs arrived`);
  for (const job of jobs) {
    if (!fs.readFileSync(job.file).equals(expected)) throw new Error(`${job.file} differs from what was sent`);
    fs.rmSync(job.file, { force: true });
  }
}

// The IPP operations `cupsd` (a rig's cupsd, or a print server: whatever has
// mark() and requests()) logged while `call` ran, in order; `call` is awaited.
export async function operationsOf(cupsd, call) {
  const mark = cupsd.mark();
  await call();
  return (await cupsd.requests(mark)).map((r) => r.operation);
}

// "N requests (A, B)" for `operations`; without any, the log did not see
// them (a rig's cupsd started before it logged every request).
export function requestsText(operations) {
  if (!operations?.length) return 'requests not counted';
  return `${operations.length} request${operations.length === 1 ? '' : 's'} (${operations.join(', ')})`;
}

// "(goal: at most 1.3x, met)" for a ratio that should stay at or below `most`.
export const goal = (ratio, most) => `(goal: at most ${most}x, ${ratio <= most ? 'met' : 'missed'})`;
