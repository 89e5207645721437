'use strict';
// The job functions on every target: their argument contract and error codes,
// ids and bytes, the shapes of their answers, and a bounded wait.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');
const { poolSize } = require('../../harness/pool-size');

const b = target.brindlecot;
const { sim } = target;
const receipt = Buffer.from('\x1b@job receipt\n\x1dV\x00');
const JOB_STATUS_PRINTED = 0x80;
// Each GetJob opens the printer once: a change `during` its n-th open is
// what the n-th coming GetJob sees.
const atQuery = (n) => ({ during: 'OpenPrinterW', skip: n - 1 });
const opens = () => sim.calls().filter((call) => call === 'OpenPrinterW').length;

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  return assert.fail('nothing was thrown');
}

// What a call throws at once, or else what its promise rejects with.
async function failure(call) {
  let promise;
  try {
    promise = call();
  } catch (error) {
    return error;
  }
  assert.ok(promise instanceof Promise, 'neither thrown nor a promise');
  return promise.then(() => assert.fail('fulfilled'), (error) => error);
}

target.checkHandlesClosedAfterEach(test);

test('every argument error is thrown at the call, with ERR_INVALID_ARGUMENT', async (t) => {
  const type = (message) => [TypeError, message];
  const rule = (message) => [Error, message];
  const name = 'Office';
  const long = 'é'.repeat(128); // 256 UTF-8 bytes
  const submit = [
    ['no arguments', [], type('Expected (Buffer, string)')],
    ['a name alone', [name], type('Expected (Buffer, string)')],
    ['a String object as the name', [receipt, new String(name)], type('Expected (Buffer, string)')],
    ['options a string', [receipt, name, 'Order'], type('options must be an object')],
    ['documentName a number', [receipt, name, { documentName: 7 }], type('options.documentName must be a string')],
    ['types before contents', [Buffer.alloc(0), '', { documentName: 7 }], type('options.documentName must be a string')],
    ['an empty buffer', [Buffer.alloc(0), name], rule('buff parameter cannot be zero-length')],
    ['an empty name', [receipt, ''], rule('printername parameter cannot be blank')],
    ['a NUL in the name', [receipt, 'Office\0'], rule('printername parameter cannot contain NUL characters')],
    ['an empty documentName', [receipt, name, { documentName: '' }], rule('options.documentName cannot be blank')],
    ['a NUL in documentName', [receipt, name, { documentName: 'a\0b' }],
      rule('options.documentName cannot contain NUL characters')],
    ['a documentName of 256 UTF-8 bytes', [receipt, name, { documentName: long }],
      rule('options.documentName cannot be longer than 255 UTF-8 bytes')],
    ['documentFormat a number', [receipt, name, { documentFormat: 7 }], type('options.documentFormat must be a string')],
    ...['', 'zpl', 'application/', '/zpl', 'application/pdf; charset=x', 'text/plain;q=1', 'a/b/c', '-x/y',
      'application/zpl\0', 'application/z p l', 'appl\u00e9cation/pdf', `application/${'x'.repeat(128)}`]
      .map((format) => [`documentFormat ${JSON.stringify(format)}`, [receipt, name, { documentFormat: format }],
        rule('options.documentFormat must be a MIME media type, type/subtype without parameters, '
          + 'such as application/vnd.zebra-zpl')]),
  ];
  const byId = [
    ['a name alone', [name], type('Expected (string, number)')],
    ['the id as a string', [name, '7'], type('Expected (string, number)')],
    ['a BigInt id', [name, 7n], type('Expected (string, number)')],
    ['an empty name', ['', 7], rule('printername parameter cannot be blank')],
    ...[0, -1, 1.5, NaN, Infinity, 2 ** 32].map((id) => [`id ${id}`, [name, id],
      rule('id must be an integer from 1 to 4294967295')]),
  ];
  const list = [
    ['no name', [], type('Expected (string)')],
    ['a NUL in the name', ['\0'], rule('printername parameter cannot contain NUL characters')],
  ];
  const wait = [
    ['no options', [name, 7], type('Expected (string, number, object)')],
    ['no timeoutMs', [name, 7, {}], type('options.timeoutMs must be a number')],
    ['intervalMs a string', [name, 7, { timeoutMs: 10, intervalMs: '5' }], type('options.intervalMs must be a number')],
    ['id 0', [name, 0, { timeoutMs: 10 }], rule('id must be an integer from 1 to 4294967295')],
    ...[0, -5, NaN, Infinity].map((ms) => [`timeoutMs ${ms}`, [name, 7, { timeoutMs: ms }],
      rule('options.timeoutMs must be a positive finite number')]),
    ['intervalMs 0', [name, 7, { timeoutMs: 10, intervalMs: 0 }],
      rule('options.intervalMs must be a positive finite number')],
  ];
  const table = {
    SubmitJob: submit, SubmitJobAsync: submit,
    GetJob: byId, GetJobAsync: byId, CancelJob: byId, CancelJobAsync: byId,
    GetJobs: list, GetJobsAsync: list,
    WaitForJobAsync: wait,
  };
  for (const [fn, cases] of Object.entries(table)) {
    await t.test(fn, () => {
      for (const [what, args, [Class, message]] of cases) {
        sim?.reset();
        let result;
        const error = thrown(() => {
          result = b[fn](...args);
        });
        assert.equal(result, undefined, `${what}: no promise is returned`);
        assert.equal(error.constructor, Class, what);
        assert.equal(error.message, message, what);
        assert.equal(error.code, 'ERR_INVALID_ARGUMENT', what);
        if (sim) assert.deepEqual(sim.calls(), [], what);
      }
    });
  }
  await t.test('a DataView is refused with the host\'s reason, and the code', () => {
    // Hosts differ on whether a DataView passes the Buffer check; either way
    // it is an argument error of the call.
    for (const fn of ['SubmitJob', 'SubmitJobAsync']) {
      const error = thrown(() => b[fn](new DataView(new ArrayBuffer(4)), name));
      assert.ok(error instanceof Error, fn);
      assert.equal(error.code, 'ERR_INVALID_ARGUMENT', fn);
    }
  });
  await t.test('a throwing getter on the options leaves unchanged', () => {
    const options = { get documentName() { throw new RangeError('from the getter'); } };
    assert.throws(() => b.SubmitJob(receipt, name, options), { name: 'RangeError', message: 'from the getter' });
  });
});

test('a printer URI is refused at the call on Windows, and on Linux when it leads nowhere', async () => {
  const [uri, message] = target.kind === 'cups'
    ? ['ipp://127.0.0.1:631', 'printername parameter: a printer URI must name the printer\'s path, as ipp://HOST:PORT/ipp/print']
    : ['IPP://127.0.0.1:631/ipp/print', 'printername parameter cannot be a printer URI on Windows: printer URIs are for IPP '
      + 'printers on Linux; on Windows add the printer and use its name'];
  const calls = {
    SubmitJob: [receipt, uri, { documentFormat: 'application/vnd.zebra-zpl' }], GetJob: [uri, 1], GetJobs: [uri],
    CancelJob: [uri, 1], WaitForJobAsync: [uri, 1, { timeoutMs: 10 }], GetPrinterInfo: [uri], GetPrinterInfoAsync: [uri],
  };
  for (const [fn, args] of Object.entries(calls)) {
    sim?.reset();
    const error = thrown(() => b[fn](...args));
    assert.deepEqual([error.message, error.code], [message, 'ERR_INVALID_ARGUMENT'], fn);
    if (sim) assert.deepEqual(sim.calls(), [], fn);
  }
});

test('SubmitJob gives the spooler\'s ids, and the bytes arrive as they were at the call', async () => {
  const printer = await target.printer();
  const first = b.SubmitJob(receipt, printer, { documentName: 'Order 1187 – table 4' });
  const changing = Buffer.from('async job\n');
  const pending = b.SubmitJobAsync(changing, printer, {});
  changing.fill(0x58);
  const second = await pending;
  assert.deepEqual(Object.keys(first), ['printer', 'id', 'documentName']);
  assert.deepEqual([first.printer, first.documentName], [printer, 'Order 1187 – table 4']);
  assert.deepEqual([second.printer, second.documentName], [printer, 'Raw print document']);
  for (const { id } of [first, second]) assert.ok(Number.isInteger(id) && id >= 1 && id <= 2 ** 32 - 1, `id ${id}`);
  assert.notEqual(first.id, second.id);
  const [one, two] = await target.received(2);
  assert.ok(one.equals(receipt));
  assert.equal(two.toString(), 'async job\n');
  if (target.has('jobRecords')) {
    assert.deepEqual(sim.jobs().map((job) => [job.id, job.docName]),
      [[first.id, 'Order 1187 – table 4'], [second.id, 'Raw print document']]);
  }
});

test('GetJob, GetJobs and CancelJob answer in their shapes, in both forms', async (t) => {
  const printer = await target.printer();
  const { id } = b.SubmitJob(receipt, printer, { documentName: 'Shape' });
  await target.received(1);
  const keys = ['id', 'printer', 'documentName', 'state', 'done', 'reasons', 'printerStatus', 'message', 'completedAt'];
  const states = ['pending', 'held', 'processing', 'stopped', 'canceled', 'aborted', 'completed', 'unknown'];
  const checkJob = (job, what) => {
    assert.deepEqual(Object.keys(job), keys, what);
    assert.equal(job.id, id, what);
    assert.equal(job.printer, printer, what);
    assert.ok(states.includes(job.state), `${what}: ${job.state}`);
    assert.equal(job.done, ['canceled', 'aborted', 'completed', 'unknown'].includes(job.state), what);
    assert.ok(job.documentName === null || job.documentName === 'Shape', what);
    for (const words of [job.reasons, job.printerStatus]) {
      assert.ok(Array.isArray(words) && words.every((word) => typeof word === 'string'), what);
    }
    assert.ok(job.message === null || (typeof job.message === 'string' && job.message !== ''), what);
    assert.ok(job.completedAt === null || job.completedAt instanceof Date, what);
    assert.doesNotMatch(JSON.stringify(job), /Success|successfully/, what);
  };

  await t.test('GetJob', async () => {
    checkJob(b.GetJob(printer, id), 'sync');
    checkJob(await b.GetJobAsync(printer, id), 'async');
  });
  await t.test('GetJobs', { skip: target.skipUnless('jobList') }, async () => {
    for (const jobs of [b.GetJobs(printer), await b.GetJobsAsync(printer)]) {
      assert.ok(Array.isArray(jobs));
      for (const job of jobs) assert.equal(job.done, false);
      // Where the queue keeps a printed job, it is listed; elsewhere it may
      // have left already.
      if (sim) assert.deepEqual(jobs.map((job) => job.id), [id]);
      const listed = jobs.find((job) => job.id === id);
      if (listed) checkJob(listed, 'listed');
    }
  });
  await t.test('a job the spooler does not know: unknown, and not cancelled', async () => {
    const never = 4294967295;
    for (const job of [b.GetJob(printer, never), await b.GetJobAsync(printer, never)]) {
      assert.deepEqual([job.id, job.state, job.done, job.documentName], [never, 'unknown', true, null]);
    }
    assert.equal(b.CancelJob(printer, never), false);
    assert.equal(await b.CancelJobAsync(printer, never), false);
  });
  await t.test('cancel: once, then false', { skip: target.skipUnless('jobStatus') }, async () => {
    const { id: next } = b.SubmitJob(receipt, printer);
    assert.equal(await b.CancelJobAsync(printer, next), true);
    assert.equal(b.CancelJob(printer, next), false);
  });
});

test('GetPrinterInfo gives the spooler\'s message, or null', async () => {
  const printer = await target.printer();
  for (const info of [b.GetPrinterInfo(printer), await b.GetPrinterInfoAsync(printer)]) {
    assert.ok('message' in info);
    assert.ok(info.message === null || (typeof info.message === 'string' && info.message !== ''));
    if (sim) assert.equal(info.message, null);
  }
});

test('failures carry their code and the system\'s text', async (t) => {
  const unknown = target.unknownPrinter;
  const calls = {
    SubmitJob: () => b.SubmitJob(receipt, unknown),
    SubmitJobAsync: () => b.SubmitJobAsync(receipt, unknown),
    GetJob: () => b.GetJob(unknown, 1),
    GetJobAsync: () => b.GetJobAsync(unknown, 1),
    GetJobs: () => b.GetJobs(unknown),
    GetJobsAsync: () => b.GetJobsAsync(unknown),
    CancelJob: () => b.CancelJob(unknown, 1),
    CancelJobAsync: () => b.CancelJobAsync(unknown, 1),
    WaitForJobAsync: () => b.WaitForJobAsync(unknown, 1, { timeoutMs: 10000 }),
  };
  await t.test('no such printer, from every function', async () => {
    for (const [fn, call] of Object.entries(calls)) {
      const error = await failure(call);
      assert.equal(error.constructor, Error, fn);
      assert.equal(error.code, 'ERR_PRINTER_NOT_FOUND', fn);
      assert.match(error.message, /^[\w-]+ failed: \S/, fn);
    }
  });
  await t.test('a printer that fails the job', async () => {
    for (const submit of [b.SubmitJob, b.SubmitJobAsync]) {
      const printer = await target.failingPrinter();
      const error = await failure(() => submit(receipt, printer));
      assert.equal(error.code, target.failureText.failingPrinterCode);
      assert.match(error.message, target.failureText.failingPrinter);
    }
  });
  await t.test('memory running out', { skip: target.skipUnless('faultInjection') }, async () => {
    const printer = await target.printer();
    for (const call of [() => b.GetJob(printer, 1), () => b.GetJobAsync(printer, 1), () => b.SubmitJobAsync(receipt, printer)]) {
      sim.throwNext('OpenPrinterW');
      const error = await failure(call);
      assert.deepEqual([error.code, error.message], ['ERR_OUT_OF_MEMORY', 'std::bad_alloc']);
    }
  });
});

test('WaitForJobAsync settles when the job is done', async () => {
  const printer = await target.printer();
  const { id } = await b.SubmitJobAsync(receipt, printer);
  if (target.has('jobStatus')) sim.setJobStatus(id, JOB_STATUS_PRINTED, atQuery(3));
  const before = sim ? opens() : 0;
  const last = await b.WaitForJobAsync(printer, id, { timeoutMs: 30000, intervalMs: 20 });
  assert.equal(last.timedOut, false);
  assert.equal(last.done, true);
  assert.equal(last.id, id);
  assert.equal(last.printer, printer);
  // Wine hands a job on and forgets it; the rig's cupsd keeps no history of
  // ended jobs (PreserveJobHistory No), so there it may be gone already.
  const ends = { sim: ['completed'], wine: ['unknown'], cups: ['completed', 'unknown'] }[target.kind];
  assert.ok(ends.includes(last.state), last.state);
  if (target.has('callJournal')) assert.equal(opens() - before, 3, 'one GetJob a poll');
  await target.received(1);
});

// Three polls let through one by one, the fourth stopped inside the spooler
// until after the deadline: the wait ends at its timeout with the third
// answer, and does not wait for the fourth.
test('WaitForJobAsync ends at its timeout with the last answer', { skip: target.skipUnless('jobStatus', 'blockedCalls') }, async () => {
  const printer = await target.printer();
  const { id } = b.SubmitJob(receipt, printer);
  // Each poll finds its own number in the job's status text.
  for (let n = 1; n <= 4; n++) sim.setJobStatus(id, 0, { pStatus: `poll ${n}`, ...atQuery(n) });
  const stopped = async () => {
    while (sim.blockedCount('OpenPrinterW') < 1) await new Promise(setImmediate);
  };
  const timeoutMs = 1000;
  const before = opens();
  sim.blockCalls('OpenPrinterW', { count: 1 });
  const started = performance.now();
  const wait = b.WaitForJobAsync(printer, id, { timeoutMs, intervalMs: 1 });
  let last;
  try {
    for (let n = 1; n <= 3; n++) {
      await stopped();
      // The next poll starts from this one's answer, on this thread: once
      // the block is armed again.
      sim.releaseCalls('OpenPrinterW');
      sim.blockCalls('OpenPrinterW', { count: 1 });
    }
    await stopped();
    last = await wait;
    assert.equal(sim.blockedCount('OpenPrinterW'), 1, 'settled while the fourth poll was stopped');
  } finally {
    sim.releaseCalls();
  }
  assert.ok(performance.now() - started >= timeoutMs - 1, 'not before its timeout');
  assert.deepEqual([last.timedOut, last.state, last.done, last.message], [true, 'pending', false, 'poll 3']);
  assert.equal(opens() - before, 4, 'four polls');
});

// Were a wait to keep its thread between polls, more waits than the pool has
// threads would hold every one until their timeout, and the query after them
// would settle last.
test('waits hold no pool thread between polls', { skip: target.skipUnless('jobStatus') }, async () => {
  const printer = await target.printer();
  const { id } = b.SubmitJob(receipt, printer);
  const pool = poolSize();
  const settled = [];
  const before = opens();
  const waits = Array.from({ length: 2 * pool }, () => b.WaitForJobAsync(printer, id, { timeoutMs: 20000, intervalMs: 10 })
    .then((last) => settled.push(`wait ${last.state}`)));
  // Every wait has polled at least once: each has had a thread.
  while (opens() - before < waits.length) await new Promise(setImmediate);
  await b.GetPrintersAsync().then(() => settled.push('query'));
  sim.setJobStatus(id, JOB_STATUS_PRINTED);
  await Promise.all(waits);
  assert.deepEqual(settled, ['query', ...waits.map(() => 'wait completed')]);
});

test('an unreachable spooler is asked again until the timeout', { skip: target.skipUnless('faultInjection', 'jobStatus') }, async (t) => {
  const RPC_S_SERVER_UNAVAILABLE = 1722;
  await t.test('and the wait settles once it answers', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    for (const skip of [0, 1, 2]) sim.failNext('OpenPrinterW', RPC_S_SERVER_UNAVAILABLE, { skip });
    sim.setJobStatus(id, JOB_STATUS_PRINTED, atQuery(4));
    const last = await b.WaitForJobAsync(printer, id, { timeoutMs: 30000, intervalMs: 5 });
    assert.deepEqual([last.state, last.timedOut], ['completed', false]);
  });
  await t.test('and the wait rejects with its error at the timeout', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    for (let skip = 0; skip < 1000; skip++) sim.failNext('OpenPrinterW', RPC_S_SERVER_UNAVAILABLE, { skip });
    const started = performance.now();
    const error = await failure(() => b.WaitForJobAsync(printer, id, { timeoutMs: 50, intervalMs: 10 }));
    assert.ok(performance.now() - started >= 49, 'not before its timeout');
    assert.equal(error.code, 'ERR_SPOOLER_UNAVAILABLE');
    assert.match(error.message, /^OpenPrinterW failed: \S/);
    sim.reset();
  });
  await t.test('any other refusal ends the wait at once', async () => {
    const printer = await target.printer();
    const { id } = b.SubmitJob(receipt, printer);
    sim.failNext('OpenPrinterW', 5);
    const before = opens();
    const error = await failure(() => b.WaitForJobAsync(printer, id, { timeoutMs: 30000 }));
    assert.equal(error.code, 'ERR_ACCESS_DENIED');
    assert.equal(opens() - before, 1);
  });
});
