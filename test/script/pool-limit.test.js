'use strict';
// Spooler calls that never return hold no more than half the worker pool:
// the host's own fs and dns work goes on, a call that found no thread within
// its bound fails having sent nothing, and a wait settles by its deadline
// whatever its poll does. Driven with calls the simulated spooler stops
// until the test releases them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const dns = require('node:dns');
const path = require('node:path');
const { execFile } = require('node:child_process');
const target = require('../../harness/target');
const { poolSize } = require('../../harness/pool-size');
const { poolCallLimit } = require('../../harness/pool-limit');

const b = target.brindlecot;
const sim = target.sim;
const receipt = Buffer.from('queued receipt\n');
const limit = poolCallLimit();
const skip = target.skipUnless('blockedCalls', 'callJournal', 'jobRecords');

const count = (name) => sim.calls().filter((call) => call === name).length;

// Each promise's outcome, and whether it has settled yet.
function watch(promise) {
  const watched = { settled: false };
  watched.done = promise.then(
    (value) => Object.assign(watched, { settled: true, value }),
    (error) => Object.assign(watched, { settled: true, error }),
  );
  return watched;
}

// Until `count` calls are stopped inside `name`. The event loop runs
// meanwhile: a call may reach the pool only once an earlier one's answer has
// come back to this thread.
async function blocked(name, count) {
  while (sim.blockedCount(name) < count) await new Promise(setImmediate);
}

// `limit` GetPrinterInfoAsync calls stopped inside GetPrinterW: every thread
// the module may take is taken.
async function fillTheLimit(printer) {
  sim.blockCalls('GetPrinterW');
  const stuck = Array.from({ length: limit }, () => watch(b.GetPrinterInfoAsync(printer)));
  await blocked('GetPrinterW', limit);
  return stuck;
}

test('with eight calls stuck in the spooler, fs and dns still answer', { skip }, async () => {
  const printer = await target.printer();
  sim.blockCalls('GetPrinterW');
  const stuck = Array.from({ length: 8 }, () => watch(b.GetPrinterInfoAsync(printer)));
  const inside = Math.min(8, limit);
  try {
    await blocked('GetPrinterW', inside);
    // Queued to the pool after the spooler calls: they answer only if the
    // module left threads free.
    if (poolSize() > limit) {
      const [file, address] = await Promise.all([
        fs.promises.readFile(__filename, 'utf8'),
        dns.promises.lookup('localhost'),
      ]);
      assert.match(file, /fs and dns still answer/);
      assert.ok(address.address);
    }
    assert.equal(sim.blockedCount('GetPrinterW'), inside);
    assert.equal(count('OpenPrinterW'), inside, 'the other calls have not reached the spooler');
    assert.equal(stuck.filter((call) => call.settled).length, 0);
  } finally {
    sim.releaseCalls();
  }
  await Promise.all(stuck.map((call) => call.done));
  assert.deepEqual(stuck.map((call) => call.value?.name), Array(8).fill(printer));
  assert.equal(count('OpenPrinterW'), 8);
});

test('a call that waits past its bound fails with ERR_TIMEOUT and sends nothing', { skip }, async () => {
  const printer = await target.printer();
  const stuck = await fillTheLimit(printer);
  const bounded = new b.Spooler({ timeoutMs: 20 });
  const patient = watch(b.SubmitJobAsync(receipt, printer, { documentName: 'patient' }));
  const outcomes = [];
  try {
    for (const call of [
      () => bounded.SubmitJobAsync(receipt, printer, { documentName: 'bounded' }),
      () => bounded.PrintBufferToPrinterAsync(receipt, printer),
      () => bounded.GetJobsAsync(printer),
    ]) {
      const error = await call().then(() => assert.fail('fulfilled'), (e) => e);
      outcomes.push(error);
      assert.equal(sim.blockedCount('GetPrinterW'), limit, 'rejected while the others were still stuck');
    }
  } finally {
    sim.releaseCalls();
  }
  const text = 'no worker thread came free within 20 ms: earlier spooler calls have not returned';
  assert.deepEqual(outcomes.map((e) => [e.constructor, e.message, e.code]), [
    [Error, text, 'ERR_TIMEOUT'],
    [Error, text, undefined], // the print functions' errors carry no code
    [Error, text, 'ERR_TIMEOUT'],
  ]);
  // A call that waits within its bound goes once a thread comes free.
  await Promise.all([...stuck, patient].map((call) => call.done));
  assert.equal(patient.value?.documentName, 'patient');
  assert.deepEqual(sim.jobs().map((job) => job.docName), ['patient']);
  assert.equal(count('EnumJobsW'), 0);
});

test('waiting calls go to the pool in the order they came, as threads come free', { skip }, async () => {
  const printer = await target.printer();
  const stuck = await fillTheLimit(printer);
  const names = Array.from({ length: limit + 1 }, (_, i) => `job ${i + 1}`);
  const submitted = names.map((documentName) => watch(b.SubmitJobAsync(receipt, printer, { documentName })));
  // The first `limit` of them take the threads that come free and stop in
  // StartDocPrinterW; the last one still waits.
  sim.blockCalls('StartDocPrinterW');
  sim.releaseCalls('GetPrinterW');
  let first;
  try {
    await blocked('StartDocPrinterW', limit);
    assert.equal(count('OpenPrinterW'), 2 * limit, 'the last job has not reached the spooler');
    // Let those jobs record themselves but end none, so that no thread comes
    // free for the last one yet: the records are then exactly the jobs that
    // went first.
    sim.blockCalls('EndDocPrinter');
    sim.releaseCalls('StartDocPrinterW');
    await blocked('EndDocPrinter', limit);
    first = sim.jobs().map((job) => job.docName);
  } finally {
    sim.releaseCalls();
  }
  await Promise.all([...stuck, ...submitted].map((call) => call.done));
  assert.deepEqual(first.sort(), names.slice(0, limit).sort());
  assert.equal(sim.jobs().map((job) => job.docName).at(-1), names.at(-1));
});

test('WaitForJobAsync settles by its deadline whatever its poll does', { skip: skip || target.skipUnless('handleCount') }, async (t) => {
  await t.test('no poll answered: ERR_TIMEOUT while the poll is stopped', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    sim.blockCalls('GetJobW');
    try {
      const wait = watch(b.WaitForJobAsync(printer, id, { timeoutMs: 30 }));
      await blocked('GetJobW', 1);
      await wait.done;
      assert.equal(sim.blockedCount('GetJobW'), 1, 'settled while the poll was stopped');
      assert.equal(wait.error?.code, 'ERR_TIMEOUT');
      assert.equal(wait.error.message, `the spooler did not answer about job ${id} within 30 ms`);
    } finally {
      sim.releaseCalls();
    }
  });
  await t.test('no poll left to make before the deadline, and a garbage collection meanwhile: settled at the deadline', async () => {
    // In a process of its own, which exits should nothing hold the wait.
    const code = `
      const v8 = require('node:v8');
      v8.setFlagsFromString('--expose-gc');
      const gc = require('node:vm').runInNewContext('gc');
      const { sim, brindlecot } = require(${JSON.stringify(path.join(__dirname, '../../harness/target'))});
      sim.addPrinter('P', { keep: true });
      const { id } = brindlecot.SubmitJob(Buffer.from('waits'), 'P');
      // Polls at 0 and 600 ms; a third would start after the deadline. The
      // garbage is collected between the second's answer and the deadline.
      brindlecot.WaitForJobAsync('P', id, { timeoutMs: 1000, intervalMs: 600 })
        .then((job) => console.log('timed out', job.timedOut), (error) => console.log(error.code));
      setTimeout(() => { gc(); gc(); }, 800);
    `;
    const { stdout, stderr } = await new Promise((resolve, reject) => {
      execFile(process.execPath, ['-e', code], { env: process.env }, (error, out, err) =>
        (error ? reject(error) : resolve({ stdout: out, stderr: err })));
    });
    assert.equal(stdout, 'timed out true\n', stderr);
  });
  await t.test('a poll answered: the last answer, timed out, and the late one dropped', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    sim.setJobStatus(id, 0, { pStatus: 'first answer' });
    // The first poll is let through and the second stopped, each at its one
    // OpenPrinterW: both on the script thread, before the first poll's
    // answer can start another.
    sim.blockCalls('OpenPrinterW', { count: 1 });
    const wait = watch(b.WaitForJobAsync(printer, id, { timeoutMs: 1000, intervalMs: 1 }));
    await blocked('OpenPrinterW', 1);
    sim.releaseCalls('OpenPrinterW');
    sim.blockCalls('OpenPrinterW', { count: 1 });
    const stuck = [];
    const armed = [];
    const hostSetTimeout = globalThis.setTimeout;
    let later;
    try {
      await blocked('OpenPrinterW', 1); // started from the first poll's answer
      sim.setJobStatus(id, 0x80, { pStatus: 'late answer' }); // printed
      await wait.done;
      assert.equal(sim.blockedCount('OpenPrinterW'), 1, 'settled while the second poll was stopped');
      // The late poll holds a thread. With every other thread the module may
      // take held as well, a call made now goes only once that poll's answer
      // has been taken in, and whatever the answer started is there to see.
      if (limit > 1) {
        sim.blockCalls('GetPrinterW', { count: limit - 1 });
        stuck.push(...Array.from({ length: limit - 1 }, () => watch(b.GetPrinterInfoAsync(printer))));
        await blocked('GetPrinterW', limit - 1);
      }
      later = watch(b.GetPrinterInfoAsync(printer));
      // The module waits with the host's own setTimeout.
      globalThis.setTimeout = (callback, ms, ...rest) => {
        armed.push(ms);
        return hostSetTimeout(callback, ms, ...rest);
      };
      sim.releaseCalls('OpenPrinterW');
      await later.done;
    } finally {
      globalThis.setTimeout = hostSetTimeout;
      sim.releaseCalls();
    }
    await Promise.all(stuck.map((call) => call.done));
    assert.deepEqual([wait.error, wait.value?.message, wait.value?.timedOut, wait.value?.state], [undefined, 'first answer', true, 'pending']);
    assert.equal(later.value?.name, printer);
    // The late answer was dropped: no poll after it, not even a timer for one.
    assert.deepEqual(armed, [], 'timers armed after the late answer');
    assert.equal(count('OpenPrinterW'), 3 + limit, 'the submit, two polls and the queries after');
    assert.equal(wait.value.message, 'first answer');
  });
  await t.test('a poll still waiting for a thread never goes', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    const stuck = await fillTheLimit(printer);
    let wait;
    try {
      wait = watch(b.WaitForJobAsync(printer, id, { timeoutMs: 30 }));
      await wait.done;
      assert.equal(sim.blockedCount('GetPrinterW'), limit, 'settled while the others were stuck');
    } finally {
      sim.releaseCalls();
    }
    await Promise.all(stuck.map((call) => call.done));
    assert.equal(wait.error?.code, 'ERR_TIMEOUT');
    assert.equal(wait.error.message, 'no worker thread came free within 30 ms: earlier spooler calls have not returned');
    assert.equal(count('GetJobW'), 0);
  });
});
