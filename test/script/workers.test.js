'use strict';
// The module in worker threads: each environment gets its own functions, and
// a worker torn down while its job is in flight harms nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { once } = require('node:events');
const target = require('../../harness/target');

const sim = target.sim;

function startWorker(source) {
  return new Worker(
    `const { parentPort, workerData } = require('node:worker_threads');
     const brindlecot = require(workerData.modulePath);
     ${source}`,
    { eval: true, workerData: { modulePath: target.modulePath } },
  );
}

test('the module loaded in a worker prints', async () => {
  const printer = await target.printer();
  const worker = startWorker(`
    const sync = brindlecot.PrintBufferToPrinter(Buffer.from('from a worker'), '${printer}');
    brindlecot.PrintBufferToPrinterAsync(Buffer.from('async from a worker'), '${printer}')
      .then((value) => parentPort.postMessage({ sync, value }));`);
  // Listening for the exit first: a worker that has already ended delivers
  // its last message and its exit in one go.
  const exited = once(worker, 'exit');
  const [result] = await once(worker, 'message');
  assert.deepEqual(result, { sync: true, value: undefined });
  await exited;
  const jobs = (await target.received(2)).map((job) => job.toString());
  assert.deepEqual(jobs.sort(), ['async from a worker', 'from a worker']);
});

// The job cannot be taken back once the spooler has it, so the environment's
// teardown waits for it; its promise is never seen, and nothing is left open.
test('a worker terminated with a job in flight', {
  skip: target.skipUnless('delays', 'handleCount', 'jobRecords', 'callJournal'),
}, async () => {
  const printer = await target.printer();
  sim.delay('WritePrinter', 400);
  try {
    const worker = startWorker(`
      brindlecot.PrintBufferToPrinterAsync(Buffer.from('in flight'), '${printer}')
        .then(() => parentPort.postMessage('settled'));
      parentPort.postMessage('queued');`);
    const messages = [];
    worker.on('message', (m) => messages.push(m));
    await once(worker, 'message');
    while (!sim.calls().includes('WritePrinter')) await new Promise(setImmediate);
    assert.equal(sim.jobs()[0].ended, false, 'the job is writing now');
    await worker.terminate();
    assert.deepEqual(messages, ['queued']);
  } finally {
    sim.delay('WritePrinter', 0);
  }
  assert.equal(sim.openHandles(), 0);
  const [job] = sim.jobs();
  assert.equal(job.ended, true, 'the job was completed, not dropped half-way');
  // The main environment is unharmed.
  assert.equal(await target.brindlecot.PrintBufferToPrinterAsync(Buffer.from('after'), printer), undefined);
});
