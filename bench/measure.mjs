// What the benchmarks measure with: the median, a reference client's "times:"
// line, a call timed one run after another, jobs checked where they arrive,
// the requests a call costs, a ratio's goal, and a bare IPP request.
import fs from 'node:fs';
import http from 'node:http';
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

// One IPP attribute as the request's bytes carry it: tag, name, value (an
// empty name adds a value to the attribute before it).
export function ippAttribute(tag, name, value) {
  const v = Buffer.isBuffer(value) ? value : Buffer.from(value);
  const head = Buffer.alloc(3);
  head.writeUInt8(tag, 0);
  head.writeUInt16BE(name.length, 1);
  const length = Buffer.alloc(2);
  length.writeUInt16BE(v.length);
  return Buffer.concat([head, Buffer.from(name), length, v]);
}

// An IPP request `body` POSTed on a connection of its own (`where`: http's
// socketPath or host and port, and path); resolves with the answer's IPP
// status code.
export function postIpp(where, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      path: '/', ...where, method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/ipp', 'Content-Length': body.length, Host: 'localhost' },
    }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const answer = Buffer.concat(chunks);
        if (response.statusCode !== 200 || answer.length < 8) reject(new Error(`IPP request: HTTP ${response.statusCode}`));
        else resolve(answer.readUInt16BE(2));
      });
    });
    request.on('error', reject);
    request.end(body);
  });
}
