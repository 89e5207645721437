'use strict';
// The job functions against Wine's spooler, which hands a job on to CUPS
// inside EndDocPrinter and forgets it there: ids come back, the bytes arrive,
// and afterwards the job is unknown, never an error that reads as success.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

test('Wine: SubmitJob gives ids, the bytes arrive, the job is then unknown and cannot be cancelled', {
  skip: target.skipUnless('windowsModule')
    || (typeof target.brindlecot.SubmitJob !== 'function' && 'this build exports no job functions yet'),
}, async () => {
  const { SubmitJob, SubmitJobAsync, GetJob, GetJobAsync, GetJobs, CancelJob, CancelJobAsync } = target.brindlecot;
  const printer = await target.printer();
  const first = SubmitJob(Buffer.from('job one\n'), printer, { documentName: 'Wine job one' });
  const second = await SubmitJobAsync(Buffer.from('job two\n'), printer);
  for (const job of [first, second]) {
    assert.equal(job.printer, printer);
    assert.ok(Number.isInteger(job.id) && job.id >= 1, `id ${job.id}`);
  }
  assert.notEqual(first.id, second.id);
  assert.equal(first.documentName, 'Wine job one');
  assert.equal(second.documentName, 'Raw print document');
  assert.deepEqual((await target.received(2)).map(String), ['job one\n', 'job two\n']);

  for (const job of [GetJob(printer, first.id), await GetJobAsync(printer, second.id)]) {
    assert.equal(job.state, 'unknown');
    assert.equal(job.done, true);
    assert.doesNotMatch(JSON.stringify(job), /Success|successfully/);
  }
  assert.equal(CancelJob(printer, first.id), false);
  assert.equal(await CancelJobAsync(printer, second.id), false);

  // Wine's EnumJobsW is a stub that fails without a code: a refusal that
  // says so, not a text of success.
  assert.throws(() => GetJobs(printer), (error) => {
    assert.equal(error.code, 'ERR_SPOOLER');
    assert.match(error.message, /^EnumJobsW failed: /);
    assert.doesNotMatch(error.message, /Success|successfully/);
    return true;
  });
});
