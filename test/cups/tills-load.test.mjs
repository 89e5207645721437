// Many tills, one print server, a real link: 50 tills (processes of their
// own) submit 20 jobs each with SubmitJobAsync over the delaying relay to the
// print server's class of three queues, while the link is held once for 10 s,
// cupsd restarted once (SIGTERM, start) and the link cut once. Then, once
// cupsd has printed what it will:
//   - every job whose call succeeded reached the printer whole, or GetJob
//     says it ended without printing (aborted, canceled): none left held,
//     pending or unseen;
//   - no job is left in the queue, whatever its call said (a job created
//     whose document never came stays held for ever);
//   - no job whose call failed with a code that says nothing was accepted
//     (every code but ERR_TIMEOUT) reached the printer;
//   - no call outlived its bound: timeoutMs after the server last took data
//     (libcups' fixed wait for "100 Continue" and one look for progress
//     included), plus what the slowest call that met no fault took;
//   - jobs cupsd printed twice (it sends again a job it was sending when it
//     stopped) are counted, not failed.
// It prints jobs/s and every count as a diagnostic line.
//   node --test test/cups/tills-load.test.mjs   (root; BRINDLECOT_RIG_DIR names the rig folder)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { lastJobSeq, listJobs, prebuildPath, REPO, sleep } from '../../harness/index.mjs';
import { startPrintServer } from '../../harness/print-server.mjs';
import { startTills, tillDocument, tillOf } from '../../harness/till.mjs';

const skip = process.getuid?.() !== 0 && 'the print server runs chrooted, which needs root';
const MODULE = prebuildPath('linux-x64');
// libcups waits this long for "100 Continue" before it sends a document.
const CONTINUE_WAIT_MS = 1000;
const rigDir = path.join(process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-print-server'), 'tills');
const TILLS = 50;
const JOBS = 20;
const CALLS = TILLS * JOBS;
const SIZE = 4096;
const HOLD_MS = 10000;
// Shorter than the hold: a till's call that the held link leaves without an
// answer is past its bound before the link moves again.
const TIMEOUT_MS = HOLD_MS / 2;
// A till that was refused waits this long before its next job, as a
// cashier does, instead of spending every job it has in a moment.
const PAUSE_MS = 250;
let server;

before(async () => {
  if (skip) return;
  server = await startPrintServer(rigDir);
});
after(() => server?.close());

// The module in this process, straight to cupsd (no relay), to look at the
// queue afterwards.
function lookingGlass() {
  process.env.CUPS_SERVER = server.server({ direct: true });
  return createRequire(import.meta.url)(MODULE);
}

// Waits until no job of `queue` waits to be printed, or until nothing has
// moved (no job printed, none left the queue) for as long as the link was
// held: a queue that has stood still that long has stopped.
async function drained(spooler, queue) {
  let seen = '';
  let since = Date.now();
  for (;;) {
    const waiting = (await spooler.GetJobsAsync(queue)).filter((j) => ['pending', 'processing', 'stopped'].includes(j.state));
    if (!waiting.length) return;
    const now = `${waiting.length} ${lastJobSeq(server.jobsDir)}`;
    if (now !== seen) [seen, since] = [now, Date.now()];
    else if (Date.now() - since > HOLD_MS) return;
    await sleep(100);
  }
}

const key = (till, seq) => `${till}/${seq}`;
const overlaps = (call, fault) => call.startedAt <= fault.to && (call.endedAt ?? Infinity) >= fault.from;
const count = (list, by) => list.reduce((counts, item) => {
  const k = by(item);
  counts[k] = (counts[k] ?? 0) + 1;
  return counts;
}, {});

test(`${TILLS} tills x ${JOBS} jobs through a held link, a restart and a cut: every accepted job prints or has ended, ` +
  'none that was refused prints, no call outlives its bound', { skip }, async (t) => {
  const queue = server.queues.class;
  const firstSeq = lastJobSeq(server.jobsDir);
  const tills = await startTills({
    count: TILLS, jobs: JOBS, module: MODULE, printer: queue, size: SIZE,
    settings: { server: server.server(), timeoutMs: TIMEOUT_MS }, env: { HOME: server.home },
    pauseAfterFailureMs: PAUSE_MS,
  });
  t.after(() => tills.kill());

  // Tills whose call is still running at twice its bound are stopped; their
  // calls are counted as outliving it.
  tills.go();
  const settled = tills.settle((call) => call.startedAt + 2 * tills.bound);
  // The link is held once a tenth of the calls have ended; when it lets go,
  // the tills' requests that waited reach cupsd together, and cupsd is
  // restarted as soon as it answers the first of them, with a queue of jobs
  // just accepted. The link is cut once a tenth of the calls more have ended.
  let mark = 0;
  const next = (more = CALLS / 10) => Promise.race([tills.ended((mark += more)), settled.then(() => false)]);
  const faults = [];
  if (await next()) {
    let from = Date.now();
    await server.link.hold();
    await sleep(HOLD_MS);
    mark = tills.endedCount();
    await server.link.resume();
    faults.push({ what: 'hold', from, to: Date.now() });
    if (await next(1)) {
      from = Date.now();
      await server.restart();
      faults.push({ what: 'restart', from, to: Date.now() });
    }
    mark = tills.endedCount();
  }
  if (await next()) {
    const at = Date.now();
    await server.link.cut();
    faults.push({ what: 'cut', from: at, to: at });
  }
  await settled;

  const spooler = lookingGlass();
  await drained(spooler, queue);
  // Whatever call made it, no job is left in the queue: held, it would never
  // print, and no till knows of it when its call failed.
  const byName = new Map(tills.calls.map((c) => [`till ${c.till} job ${c.seq}`, c]));
  const left = (await spooler.GetJobsAsync(queue)).map((j) => {
    const c = byName.get(j.documentName);
    return { id: j.id, name: j.documentName, state: j.state, call: !c?.endedAt ? 'unknown' : c.ok ? 'accepted' : c.code };
  });

  // What reached the printer: each job's whole copies, and its pieces.
  const whole = new Map();
  const pieces = new Map();
  const strangers = [];
  for (const job of listJobs(server.jobsDir).filter((j) => j.seq > firstSeq)) {
    const data = fs.readFileSync(job.file);
    const named = tillOf(data);
    if (!named || named.till >= TILLS || named.seq > JOBS || named.seq < 1) {
      strangers.push(path.basename(job.file));
      continue;
    }
    const into = data.equals(tillDocument(named.till, named.seq, SIZE)) ? whole : pieces;
    into.set(key(named.till, named.seq), (into.get(key(named.till, named.seq)) ?? 0) + 1);
  }

  const { calls } = tills;
  const ended = calls.filter((c) => c.endedAt !== undefined);
  const accepted = ended.filter((c) => c.ok);
  const refused = ended.filter((c) => !c.ok);
  const printed = (c) => whole.get(key(c.till, c.seq)) ?? 0;
  const notPrinted = [];
  for (const c of accepted.filter((c) => !printed(c))) {
    const job = await spooler.GetJobAsync(queue, c.id);
    notPrinted.push({ till: c.till, seq: c.seq, id: c.id, state: job.state, reasons: job.reasons });
  }
  const endedUnprinted = notPrinted.filter((j) => ['aborted', 'canceled'].includes(j.state));
  const lostOrWaiting = notPrinted.filter((j) => !['aborted', 'canceled'].includes(j.state));
  const timedOut = refused.filter((c) => c.code === 'ERR_TIMEOUT');
  const printedThoughRefused = refused.filter((c) => c.code !== 'ERR_TIMEOUT' && (printed(c) || pieces.has(key(c.till, c.seq))))
    .map((c) => ({ till: c.till, seq: c.seq, code: c.code, message: c.message, copies: printed(c) }));

  // The bound limits each stretch in which the server neither answers nor
  // takes data. A held link still takes a small job's bytes (the relay reads
  // them), once libcups has waited its fixed second for "100 Continue"; the
  // module looks for progress every quarter of the bound, at most 250 ms. So
  // a call may last that wait, one look and timeoutMs, plus the time a call
  // takes when nothing goes wrong, measured here as the slowest call that met
  // no fault.
  const calm = ended.filter((c) => !faults.some((f) => overlaps(c, f)));
  const margin = Math.max(0, ...calm.map((c) => c.ms));
  const allowance = CONTINUE_WAIT_MS + Math.min(tills.bound / 4, 250) + tills.bound + margin;
  const outlived = calls.filter((c) => c.endedAt === undefined || c.ms > allowance)
    .map((c) => ({ till: c.till, seq: c.seq, ms: c.ms === undefined ? 'still running' : Math.round(c.ms), code: c.code }));

  const first = Math.min(...calls.map((c) => c.startedAt));
  const last = Math.max(...ended.map((c) => c.endedAt));
  const twice = accepted.filter((c) => printed(c) > 1).length + timedOut.filter((c) => printed(c) > 1).length;
  const figures = {
    via: tills.via,
    boundMs: tills.bound,
    calls: calls.length,
    jobsPerSecond: Number((ended.length / ((last - first) / 1000)).toFixed(1)),
    accepted: accepted.length,
    printed: accepted.filter(printed).length,
    printedTwice: twice,
    piecesOfJobs: [...pieces.values()].reduce((a, b) => a + b, 0),
    endedUnprinted: count(endedUnprinted, (j) => j.state),
    notPrinted: count(lostOrWaiting, (j) => j.state),
    leftInQueue: count(left, (j) => `${j.state} (${j.call})`),
    refused: count(refused, (c) => c.code),
    refusedTexts: Object.fromEntries(refused.map((c) => [c.code, c.message])),
    timedOutPrinted: timedOut.filter(printed).length,
    printedThoughRefused: printedThoughRefused.length,
    outlived: outlived.length,
    longestCallMs: Math.round(Math.max(0, ...ended.map((c) => c.ms))),
    marginMs: Math.round(margin),
    allowanceMs: Math.round(allowance),
    faults: faults.map((f) => `${f.what} ${f.to - f.from} ms at ${((f.from - first) / 1000).toFixed(1)} s`),
  };
  t.diagnostic(`tills: ${JSON.stringify(figures)}`);

  assert.deepEqual({
    faults: faults.map((f) => f.what),
    everyCallStarted: calls.length,
    acceptedNeitherPrintedNorEnded: lostOrWaiting.slice(0, 10),
    leftInQueue: left.slice(0, 10),
    printedThoughRefused: printedThoughRefused.slice(0, 10),
    outlivedTheirBound: outlived.slice(0, 10),
    notOurs: strangers.slice(0, 10),
  }, {
    faults: ['hold', 'restart', 'cut'],
    everyCallStarted: CALLS,
    acceptedNeitherPrintedNorEnded: [],
    leftInQueue: [],
    printedThoughRefused: [],
    outlivedTheirBound: [],
    notOurs: [],
  });
});
