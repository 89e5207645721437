// Many tills, one print server, a real link: 50 tills (processes of their
// own) submit 20 jobs each with SubmitJobAsync over the delaying relay to the
// print server's class of three queues, while the link is held once (until
// every call it met has ended), cupsd restarted once (SIGTERM, start) and the
// link cut once. Then, once cupsd has printed what it will:
//   - every job whose call succeeded reached the printer whole, or GetJob
//     says it ended without printing (aborted, canceled): none left held,
//     pending or unseen;
//   - no job is left in the queue, whatever its call said (a job created
//     whose document never came stays held for ever);
//   - no job whose call failed with a code that says nothing was accepted
//     (every code but ERR_TIMEOUT) reached the printer;
//   - every call the held link met ended while it was held: those running
//     when it began, and one call more of each till, made under it, which
//     failed with ERR_TIMEOUT having waited its bound;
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
const rigDir = path.join(process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-print-server'), 'tills');
const TILLS = 50;
const JOBS = 20;
const CALLS = TILLS * JOBS;
const SIZE = 4096;
const TIMEOUT_MS = 5000;
// A queue in which nothing has moved for this long has stopped.
const STILL_MS = 10000;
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
// moved (no job printed, none left the queue) for STILL_MS.
async function drained(spooler, queue) {
  let seen = '';
  let since = Date.now();
  for (;;) {
    const waiting = (await spooler.GetJobsAsync(queue)).filter((j) => ['pending', 'processing', 'stopped'].includes(j.state));
    if (!waiting.length) return;
    const now = `${waiting.length} ${lastJobSeq(server.jobsDir)}`;
    if (now !== seen) [seen, since] = [now, Date.now()];
    else if (Date.now() - since > STILL_MS) return;
    await sleep(100);
  }
}

const key = (till, seq) => `${till}/${seq}`;
const count = (list, by) => list.reduce((counts, item) => {
  const k = by(item);
  counts[k] = (counts[k] ?? 0) + 1;
  return counts;
}, {});

test(`${TILLS} tills x ${JOBS} jobs through a held link, a restart and a cut: every accepted job prints or has ended, ` +
  'none that was refused prints, every call the held link met ends while it is held', {
  skip,
  // A call that never ended would hold the link for ever: a hang, reported
  // by the runner's limit instead.
  timeout: 15 * 60 * 1000,
}, async (t) => {
  const queue = server.queues.class;
  const firstSeq = lastJobSeq(server.jobsDir);
  const tills = await startTills({
    count: TILLS, jobs: JOBS, module: MODULE, printer: queue, size: SIZE,
    settings: { server: server.server(), timeoutMs: TIMEOUT_MS }, env: { HOME: server.home },
    pauseAfterFailureMs: PAUSE_MS,
  });
  t.after(() => tills.kill());

  tills.go();
  const settled = tills.settle();
  // The link is held once a tenth of the calls have ended, until every call
  // it met has ended: those running when it began, and one call more of
  // each till (unless it has made all its calls), begun under it. Nothing
  // the link holds can answer them: each ends by its own bound. When it lets
  // go, the tills' requests that waited reach cupsd together, and cupsd is
  // restarted as soon as it answers the first of them, with a queue of jobs
  // just accepted. The link is cut once a tenth of the calls more have ended.
  let mark = 0;
  const next = (more = CALLS / 10) => Promise.race([tills.ended((mark += more)), settled.then(() => false)]);
  const faults = [];
  // The calls begun before the link was held (a till's report of a call it
  // began then is in once the tills have answered a fence sent after), those
  // still running then, and those that had ended when it let go.
  let before = new Set();
  let running = [];
  let endedHeld = new Set();
  let tillsLeft;
  if (await next()) {
    let from = Date.now();
    await server.link.hold();
    await tills.fence();
    before = new Set(tills.calls);
    running = tills.calls.filter((c) => c.endedAt === undefined);
    tillsLeft = TILLS - tills.calls.filter((c) => c.seq === JOBS).length;
    const done = (c) => c.endedAt !== undefined;
    await tills.until((calls) => running.every(done) && Array.from({ length: TILLS }, (_, till) => till)
      .every((till) => calls.some((c) => c.till === till && done(c) && (!before.has(c) || c.seq === JOBS))));
    endedHeld = new Set(tills.calls.filter((c) => c.endedAt !== undefined));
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

  // The calls the held link met and let end under it. Those begun under it
  // had no answer to read and took nothing but their bound: each ended with
  // ERR_TIMEOUT, having waited that long (the module counts from the
  // server's last taken byte, and the relay takes a held link's bytes).
  const beganUnderIt = calls.filter((c) => !before.has(c) && endedHeld.has(c));
  const metTheHold = [...running, ...beganUnderIt];
  const notEndedByTheirBound = beganUnderIt.filter((c) => c.code !== 'ERR_TIMEOUT' || c.ms < tills.bound)
    .map((c) => ({ till: c.till, seq: c.seq, ms: Math.round(c.ms), code: c.code, message: c.message }));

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
    metTheHold: metTheHold.length,
    beganUnderIt: beganUnderIt.length,
    longestCallMs: Math.round(Math.max(0, ...ended.map((c) => c.ms))),
    faults: faults.map((f) => `${f.what} ${f.to - f.from} ms at ${((f.from - first) / 1000).toFixed(1)} s`),
  };
  t.diagnostic(`tills: ${JSON.stringify(figures)}`);

  assert.deepEqual({
    faults: faults.map((f) => f.what),
    everyCallStarted: calls.length,
    acceptedNeitherPrintedNorEnded: lostOrWaiting.slice(0, 10),
    leftInQueue: left.slice(0, 10),
    printedThoughRefused: printedThoughRefused.slice(0, 10),
    tillsThatBeganACallUnderTheHold: new Set(beganUnderIt.map((c) => c.till)).size,
    beganUnderTheHoldNotEndedByTheirBound: notEndedByTheirBound.slice(0, 10),
    notOurs: strangers.slice(0, 10),
  }, {
    faults: ['hold', 'restart', 'cut'],
    everyCallStarted: CALLS,
    acceptedNeitherPrintedNorEnded: [],
    leftInQueue: [],
    printedThoughRefused: [],
    tillsThatBeganACallUnderTheHold: tillsLeft,
    beganUnderTheHoldNotEndedByTheirBound: [],
    notOurs: [],
  });
});
