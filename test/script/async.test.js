'use strict';
// How the promise of PrintBufferToPrinterAsync settles, and how jobs share the
// host's worker pool. Driven through the simulated spooler.
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const target = require('../../harness/target');
const { poolSize } = require('../../harness/pool-size');
const { poolCallLimit } = require('../../harness/pool-limit');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = target.brindlecot;
const sim = target.sim;
const data = Buffer.from('settle me');

const settle = (promise) =>
  promise.then(
    (value) => ({ value }),
    (error) => ({ error }),
  );

test('the promise settles with the job outcome', { skip: target.skipUnless('faultInjection', 'handleCount') }, async (t) => {
  const cases = [
    ['success', () => {}, { value: undefined }],
    ['open refused', () => sim.failNext('OpenPrinterW', 5), 'OpenPrinterW failed: Access is denied.'],
    ['start refused', () => sim.failNext('StartDocPrinterW', 1804), 'StartDocPrinterW failed: The specified datatype is invalid.'],
    ['write failed', () => sim.failNext('WritePrinter', 112), 'WritePrinter failed: There is not enough space on the disk.'],
    ['end failed', () => sim.failNext('EndDocPrinter', 6), 'EndDocPrinter failed: The handle is invalid.'],
    ['a write that accepts nothing', () => sim.shortWrite(0), 'WritePrinter wrote fewer bytes than requested'],
    [
      'system text with trailing white space',
      () => {
        sim.setMessage(5, 'Custom refusal.\r\n \t\u00a0');
        sim.failNext('OpenPrinterW', 5);
      },
      'OpenPrinterW failed: Custom refusal.',
    ],
    [
      'a code without text',
      () => {
        sim.setMessage(1801, null);
        sim.failNext('OpenPrinterW', 1801);
      },
      'OpenPrinterW failed: Windows printer error 1801',
    ],
    ['an exception escaping the job', () => sim.throwNext('GetPrinterDriverW'), 'std::bad_alloc'],
  ];
  for (const [what, inject, expected] of cases) {
    await t.test(what, async () => {
      const printer = await target.printer();
      inject();
      const outcome = await settle(PrintBufferToPrinterAsync(data, printer));
      if (typeof expected === 'string') {
        assert.equal(outcome.error?.constructor, Error);
        assert.equal(outcome.error.message, expected);
        assert.equal('code' in outcome.error, false);
      } else {
        assert.deepEqual(outcome, expected);
      }
      assert.equal(sim.openHandles(), 0);
    });
  }
});

test('back-to-back calls are separate jobs that settle on their own', {
  skip: target.skipUnless('faultInjection', 'jobRecords'),
}, async () => {
  const printer = await target.printer();
  sim.failNext('OpenPrinterW', 5);
  const [first, second] = await Promise.all([
    settle(PrintBufferToPrinterAsync(Buffer.from('one'), printer)),
    settle(PrintBufferToPrinterAsync(Buffer.from('two'), printer)),
  ]);
  assert.equal([first, second].filter((o) => o.error).length, 1);
  assert.equal([first, second].filter((o) => 'value' in o).length, 1);
  assert.equal(sim.jobs().length, 1);
});

// The spooler's journal shows when each job is inside it: a document is open
// from its StartDocPrinterW to its EndDocPrinter. How many are open at once
// is read from that order, not from how long anything took.
const inSpooler = (calls) => {
  let open = 0;
  let most = 0;
  for (const call of calls) {
    if (call === 'StartDocPrinterW') most = Math.max(most, ++open);
    if (call === 'EndDocPrinter') open--;
  }
  return { open, most };
};

// Half the pool, so that stuck jobs leave the host's own work threads: with
// every job stopped inside WritePrinter, exactly that many are in the
// spooler, and the rest wait on the script thread, which goes on running.
test('jobs take at most half the pool at once, while the event loop runs', {
  skip: target.skipUnless('blockedCalls', 'jobRecords', 'callJournal'),
}, async (t) => {
  const printer = await target.printer();
  const limit = poolCallLimit();
  const jobs = 2 * poolSize() + 1; // more than the pool could hold at once
  sim.blockCalls('WritePrinter');
  let settled = 0;
  const all = Promise.all(Array.from({ length: jobs }, (_, i) =>
    PrintBufferToPrinterAsync(Buffer.from([i]), printer).finally(() => settled++)));
  try {
    assert.equal(sim.awaitBlocked('WritePrinter', limit), true);
    // Turns of the event loop while the jobs are stopped: none comes free,
    // so none more may start.
    for (let turn = 0; turn < 5; turn++) await new Promise(setImmediate);
    assert.equal(sim.blockedCount('WritePrinter'), limit);
    assert.equal(inSpooler(sim.calls()).open, limit);
    assert.equal(settled, 0);
  } finally {
    sim.releaseCalls();
  }
  await all;
  const { open, most } = inSpooler(sim.calls());
  assert.equal(open, 0);
  assert.equal(most, limit, `${most} jobs at once, the limit ${limit}`);
  t.diagnostic(`${most} of ${jobs} jobs at once on a pool of ${poolSize()}`);
  assert.deepEqual(sim.jobs().map((job) => job.ended), Array(jobs).fill(true));
});

// The spooler is slow: a sync call that left the rest of the job to a thread
// would return before the job is whole.
test('a sync job returns once the spooler is done with it', { skip: target.skipUnless('delays', 'jobRecords') }, async () => {
  const printer = await target.printer();
  sim.delay('WritePrinter', 100);
  try {
    assert.equal(PrintBufferToPrinter(data, printer), true);
    assert.deepEqual(sim.jobs().map((job) => [job.ended, job.data]), [[true, data]]);
  } finally {
    sim.delay('WritePrinter', 0);
  }
});

// Two 4 GiB buffers and a copy of each: only where the memory is there.
const bigEnough = os.totalmem() >= 20 * 2 ** 30;
test('the spooler size limit is 4,294,967,295 bytes', {
  skip: target.skipUnless('callJournal') || (!bigEnough && 'needs 20 GiB of memory'),
}, async (t) => {
  await t.test('4,294,967,296 bytes are refused', async () => {
    let big = Buffer.alloc(2 ** 32);
    assert.equal(PrintBufferToPrinter(big, target.unknownPrinter), false);
    await assert.rejects(PrintBufferToPrinterAsync(big, target.unknownPrinter), {
      message: 'Print buffer exceeds Windows spooler size limits',
    });
    big = null;
  });
  await t.test('one byte less passes the limit', async () => {
    sim.reset();
    let big = Buffer.alloc(2 ** 32 - 1);
    await assert.rejects(PrintBufferToPrinterAsync(big, target.unknownPrinter), {
      message: /^OpenPrinterW failed: /,
    });
    big = null;
    assert.deepEqual(sim.calls(), ['OpenPrinterW']);
  });
});
