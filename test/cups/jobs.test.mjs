// The job functions of the Linux module against a real cupsd: what becomes
// of a job that prints, waits in a stopped queue, waits for a printer that
// does not listen, is cancelled, is refused, outlives a cupsd restart or falls
// out of cupsd's history. A cupsd of this file's own keeps the job history
// (the rig's keeps none) and feeds the rig's loopback printer. Driven from
// Linux with the rig running in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --host "node ..."
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/jobs.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { historyCups, stopCups, testQueue } from '../../harness/cups.mjs';
import { collectJobs, lastJobSeq, cupsSuite, waitFor } from '../../harness/index.mjs';

const require = createRequire(import.meta.url);
const { modulePath, skip, rig } = cupsSuite();
const cups = rig && historyCups(rig.dir, 'jobs-cupsd');
let brindlecot;
if (rig) {
  await cups.start();
  // Before the module's first call: libcups reads it once per thread.
  process.env.CUPS_SERVER = cups.socket;
  brindlecot = require(modulePath);
}
test.after(() => rig && cups.stop());

const lp = (cmd, ...args) => execFileSync(cmd, args, { env: cups.env(), encoding: 'utf8', stdio: 'pipe' });

// A queue of this file's cupsd, to the loopback printer unless `uri` says
// otherwise; removed after the test.
const queue = (t, name, uri = `socket://127.0.0.1:${rig.loopbackPort}`) => testQueue(t, cups, name, uri);

// Bytes no other job carries, and the loopback jobs that carry them.
const unique = (what) => Buffer.from(`${what} ${crypto.randomUUID()}\n`);
async function arrivedWith(before, bytes, { count = 1, settleMs = 0 } = {}) {
  const jobs = await collectJobs(rig.jobsDir, before, { count, settleMs, timeoutMs: 15000 });
  return jobs.filter((job) => fs.readFileSync(job.file).equals(bytes));
}

async function deafPort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const wait = (name, id, timeoutMs, intervalMs = 50) => brindlecot.WaitForJobAsync(name, id, { timeoutMs, intervalMs });

test('a job goes to completed, the wait settles on it, and its bytes are at the printer', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-jobs-good');
  const bytes = unique('a receipt');
  const before = lastJobSeq(rig.jobsDir);
  const started = Date.now();
  const submitted = await brindlecot.SubmitJobAsync(bytes, name, { documentName: 'Receipt 42' });
  assert.equal(submitted.printer, name);
  assert.equal(submitted.documentName, 'Receipt 42');
  assert.ok(Number.isInteger(submitted.id) && submitted.id > 0, String(submitted.id));

  const settled = await wait(name, submitted.id, 15000);
  assert.equal(settled.timedOut, false);
  assert.equal(settled.state, 'completed');
  assert.equal(settled.done, true);
  assert.equal(settled.id, submitted.id);
  assert.equal(settled.printer, name);
  assert.equal(settled.documentName, 'Receipt 42');
  // cupsd 2.4.2 leaves processing-to-stop-point on the ended job.
  assert.deepEqual(settled.reasons, []);
  assert.deepEqual(settled.printerStatus, []);
  assert.ok(settled.completedAt instanceof Date, String(settled.completedAt));
  // cupsd keeps whole seconds.
  assert.ok(settled.completedAt.getTime() >= Math.floor(started / 1000) * 1000 && settled.completedAt <= Date.now(),
    settled.completedAt.toISOString());
  assert.equal((await arrivedWith(before, bytes)).length, 1);

  // The plain forms say the same; the default name; a new id for each job.
  const second = brindlecot.SubmitJob(unique('another'), name);
  assert.equal(second.documentName, 'Raw print document');
  assert.ok(second.id > submitted.id);
  await wait(name, second.id, 15000);
  assert.equal(brindlecot.GetJob(name, submitted.id).state, 'completed');
  assert.deepEqual(brindlecot.GetJobs(name), []);
});

test('a stopped queue holds the job pending: the wait times out, the queue says paused, and it completes after cupsenable', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-jobs-stopped');
  lp('cupsdisable', name);
  const bytes = unique('held');
  const before = lastJobSeq(rig.jobsDir);
  const { id } = brindlecot.SubmitJob(bytes, name, { documentName: 'Held label' });

  const held = await wait(name, id, 800);
  assert.equal(held.timedOut, true);
  assert.equal(held.state, 'pending');
  assert.equal(held.done, false);
  // One request, the job's own attributes: cupsd 2.4 records nothing of its
  // queue on a job that arrived while the queue was stopped. The queue says.
  assert.deepEqual(held.printerStatus, []);
  assert.ok(brindlecot.GetPrinterInfo(name).status.includes('paused'));
  assert.equal(held.completedAt, null);
  const listed = await brindlecot.GetJobsAsync(name);
  assert.deepEqual(listed.map((job) => [job.id, job.state, job.documentName]), [[id, 'pending', 'Held label']]);
  assert.deepEqual(listed[0].printerStatus, []);
  assert.deepEqual(await arrivedWith(before, bytes, { count: 0, settleMs: 300 }), []);

  lp('cupsenable', name);
  const settled = await wait(name, id, 15000);
  assert.equal(settled.state, 'completed');
  assert.equal(settled.timedOut, false);
  assert.equal((await arrivedWith(before, bytes)).length, 1);
});

test('a printer nobody listens on keeps the job processing with the spooler\'s message; CancelJob ends it', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-jobs-deaf', `socket://127.0.0.1:${await deafPort()}`);
  const other = queue(t, 'brindlecot-jobs-other');
  const { id } = await brindlecot.SubmitJobAsync(Buffer.from('never printed'), name);

  const job = await waitFor('the job to wait for its printer', () => {
    const now = brindlecot.GetJob(name, id);
    return now.state === 'processing' && now.message ? now : null;
  }, 15000);
  assert.equal(job.message, 'The printer may not exist or is unavailable at this time.');
  assert.ok(job.printerStatus.includes('printing'), job.printerStatus);
  assert.deepEqual((await brindlecot.GetJobsAsync(name)).map((j) => [j.id, j.state]), [[id, 'processing']]);
  const timedOut = await wait(name, id, 300);
  assert.equal(timedOut.timedOut, true);
  assert.equal(timedOut.state, 'processing');

  // cupsd finds jobs by id whatever queue is named: another queue's job is
  // not that queue's to report or cancel.
  assert.equal(brindlecot.GetJob(other, id).state, 'unknown');
  assert.equal(await brindlecot.CancelJobAsync(other, id), false);
  assert.equal(brindlecot.GetJob(name, id).state, 'processing');

  assert.equal(await brindlecot.CancelJobAsync(name, id), true);
  const canceled = await wait(name, id, 5000);
  assert.equal(canceled.state, 'canceled');
  assert.equal(canceled.done, true);
  assert.ok(!canceled.reasons.includes('processing-to-stop-point'), canceled.reasons);
  assert.ok(canceled.completedAt instanceof Date);
  assert.deepEqual(brindlecot.GetJobs(name), []);

  // Ended, and never known: nothing cancelled now.
  assert.equal(brindlecot.CancelJob(name, id), false);
  assert.equal(await brindlecot.CancelJobAsync(name, 999999), false);
  assert.deepEqual(await brindlecot.GetJobAsync(name, 999999), {
    id: 999999, printer: name, documentName: null, state: 'unknown', done: true,
    reasons: [], printerStatus: [], message: null, completedAt: null,
  });
});

test('refusals carry their code: a rejecting queue, a queue that does not exist', { skip }, async (t) => {
  const refusing = queue(t, 'brindlecot-jobs-refusing');
  lp('cupsreject', refusing);
  const notAccepting = {
    code: 'ERR_PRINTER_NOT_ACCEPTING',
    message: `Print-Job failed: Destination "${refusing}" is not accepting jobs.`,
  };
  assert.throws(() => brindlecot.SubmitJob(Buffer.from('refused'), refusing), notAccepting);
  await assert.rejects(brindlecot.SubmitJobAsync(Buffer.from('refused'), refusing), notAccepting);

  const missing = 'brindlecot-jobs-missing';
  const notFound = { code: 'ERR_PRINTER_NOT_FOUND', message: /^[\w-]+ failed: The printer or class does not exist\.$/ };
  const calls = {
    SubmitJobAsync: () => brindlecot.SubmitJobAsync(Buffer.from('x'), missing),
    GetJobAsync: () => brindlecot.GetJobAsync(missing, 1),
    GetJobsAsync: () => brindlecot.GetJobsAsync(missing),
    CancelJobAsync: () => brindlecot.CancelJobAsync(missing, 1),
    WaitForJobAsync: () => wait(missing, 1, 1000),
  };
  for (const [call, run] of Object.entries(calls)) {
    await assert.rejects(run(), notFound, call);
  }
  assert.throws(() => brindlecot.GetJob(missing, 1), notFound);
});

test('cupsd stopped mid-wait: the wait retries and settles once cupsd is back, or rejects at its timeout', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-jobs-restart');
  lp('cupsdisable', name);
  const bytes = unique('across a restart');
  const before = lastJobSeq(rig.jobsDir);
  const { id } = brindlecot.SubmitJob(bytes, name);

  // Stopped whether the wait's first poll has had its answer or not: either
  // way the wait goes on asking.
  const settling = wait(name, id, 30000, 100);
  await stopCups(cups);
  // Nobody answers for longer than the wait allows: it rejects, saying so.
  await assert.rejects(wait(name, id, 1000, 100), { code: 'ERR_SPOOLER_UNAVAILABLE', message: /^Get-Job-Attributes failed: the CUPS server (at )?\S+ (refused the connection|is not there \(no such socket\))$/,
  });
  await cups.restart();
  assert.equal(brindlecot.GetJob(name, id).state, 'pending');
  lp('cupsenable', name);
  const settled = await settling;
  assert.equal(settled.state, 'completed');
  assert.equal(settled.timedOut, false);
  assert.equal((await arrivedWith(before, bytes)).length, 1);
});

// The rig's cupsd keeps no history: a job that ended is gone at once. A
// process of its own, since libcups keeps the server it first read.
test('a job past cupsd\'s history is unknown, an answer and not an error', { skip }, async () => {
  const bytes = unique('forgotten');
  const before = lastJobSeq(rig.jobsDir);
  const script = `
    const brindlecot = require(${JSON.stringify(modulePath)});
    const { id } = brindlecot.SubmitJob(Buffer.from(process.argv[1], 'base64'), ${JSON.stringify(rig.printer)});
    brindlecot.WaitForJobAsync(${JSON.stringify(rig.printer)}, id, { timeoutMs: 15000, intervalMs: 50 })
      .then((job) => console.log(JSON.stringify(job)), (error) => console.log(JSON.stringify({ error: error.message })));`;
  const child = spawnSync(process.execPath, ['-e', script, bytes.toString('base64')],
    { env: rig.cups.env(), encoding: 'utf8', timeout: 30000 });
  assert.equal(child.status, 0, child.stderr);
  const job = JSON.parse(child.stdout.trim().split('\n').at(-1));
  assert.equal(job.state, 'unknown', child.stdout);
  assert.equal(job.done, true);
  assert.equal(job.timedOut, false);
  assert.equal(job.message, null);
  assert.equal((await arrivedWith(before, bytes)).length, 1);
});
