'use strict';
// What the Windows spooler says about a job over time, in the simulator:
// status bits set at a later GetJob, a job that leaves the queue while it is
// awaited, a job withdrawn when its write fails, and the codes of failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

const { SubmitJob, SubmitJobAsync, GetJob, GetJobAsync, CancelJob, WaitForJobAsync } = target.brindlecot;
const sim = target.sim;
// Until the binding exports the job functions there is nothing to call.
const skip = (typeof SubmitJob !== 'function' && 'this build exports no job functions yet')
  || target.skipUnless('faultInjection', 'jobRecords', 'jobStatus');

const JOB_STATUS = {
  PAUSED: 0x1, ERROR: 0x2, DELETING: 0x4, PRINTING: 0x10, PAPEROUT: 0x40, PRINTED: 0x80,
};
const receipt = Buffer.from('\x1b@receipt\n\x1dV\x00');

// Each GetJob opens the printer once: a change `during` its n-th open is what
// the n-th coming GetJob sees.
const atQuery = (n) => ({ during: 'OpenPrinterW', skip: n - 1 });

test('a job moves through its states and the wait settles when it is done', { skip }, async () => {
  const printer = await target.printer();
  const { id, documentName } = SubmitJob(receipt, printer, { documentName: 'Order 1187' });
  assert.equal(documentName, 'Order 1187');
  sim.setJobStatus(id, JOB_STATUS.PRINTING, atQuery(2));
  sim.setJobStatus(id, JOB_STATUS.PAPEROUT | JOB_STATUS.PRINTING, { pStatus: 'Load paper', ...atQuery(3) });
  sim.setJobStatus(id, JOB_STATUS.PRINTED | JOB_STATUS.DELETING, atQuery(4));

  const seen = [GetJob(printer, id), await GetJobAsync(printer, id), GetJob(printer, id)];
  assert.deepEqual(seen.map((job) => [job.state, job.done, job.reasons, job.message]), [
    ['pending', false, [], null],
    ['processing', false, ['printing'], null],
    ['stopped', false, ['printing', 'paper-out'], 'Load paper'],
  ]);
  assert.equal(seen[0].documentName, 'Order 1187');
  assert.equal(seen[0].printer, printer);

  const last = await WaitForJobAsync(printer, id, { timeoutMs: 5000, intervalMs: 5 });
  assert.equal(last.state, 'completed');
  assert.equal(last.done, true);
  assert.equal(last.timedOut, false);
  assert.equal(last.completedAt, null); // Windows does not say when
});

test('a job that leaves the queue while it is awaited is unknown, and the wait ends', { skip }, async () => {
  const printer = await target.printer();
  const { id } = await SubmitJobAsync(receipt, printer);
  sim.setJobStatus(id, JOB_STATUS.PRINTING);
  sim.removeJob(id, atQuery(3));
  const last = await WaitForJobAsync(printer, id, { timeoutMs: 5000, intervalMs: 5 });
  assert.deepEqual([last.state, last.done, last.timedOut, last.documentName], ['unknown', true, false, null]);
  assert.equal(CancelJob(printer, id), false);
});

test('a stopped job holds the wait until its timeout, with the spooler\'s words', { skip }, async () => {
  const printer = await target.printer({ status: 0x10 }); // PRINTER_STATUS_PAPER_OUT
  const { id } = SubmitJob(receipt, printer);
  sim.setJobStatus(id, JOB_STATUS.PAPEROUT, { pStatus: 'Tray 1 is empty' });
  const last = await WaitForJobAsync(printer, id, { timeoutMs: 60, intervalMs: 10 });
  assert.equal(last.timedOut, true);
  assert.equal(last.state, 'stopped');
  assert.deepEqual(last.reasons, ['paper-out']);
  assert.deepEqual(last.printerStatus, ['paper-out']);
  assert.equal(last.message, 'Tray 1 is empty');
});

test('cancel deletes a job that has not ended, once', { skip }, async () => {
  const printer = await target.printer();
  const { id } = SubmitJob(receipt, printer);
  sim.setJobStatus(id, JOB_STATUS.PAUSED);
  assert.equal(GetJob(printer, id).state, 'held');
  assert.equal(CancelJob(printer, id), true);
  assert.equal(sim.jobs()[0].canceled, true);
  assert.equal(GetJob(printer, id).state, 'unknown');
  assert.equal(CancelJob(printer, id), false);

  const printed = SubmitJob(receipt, printer).id;
  sim.setJobStatus(printed, JOB_STATUS.PRINTED);
  assert.equal(CancelJob(printer, printed), false);
  assert.equal(GetJob(printer, printed).state, 'completed');
});

test('a documentFormat leaves a Windows job as the driver takes it: RAW, or XPS_PASS', { skip }, async () => {
  for (const [version, datatype] of [[3, 'RAW'], [4, 'XPS_PASS']]) {
    const printer = await target.printer({ driverVersion: version });
    SubmitJob(receipt, printer, { documentFormat: 'application/vnd.zebra-zpl' });
    const [job] = sim.jobs();
    assert.deepEqual([job.datatype, [...job.data]], [datatype, [...receipt]], `version ${version}`);
  }
});

test('a job whose write fails is withdrawn: nothing of it prints', { skip }, async () => {
  const printer = await target.printer();
  sim.shortWrite(4);
  sim.failNext('WritePrinter', 112, { skip: 1 });
  await assert.rejects(SubmitJobAsync(receipt, printer), {
    code: 'ERR_JOB_FAILED', message: 'WritePrinter failed: There is not enough space on the disk.',
  });
  const [job] = sim.jobs();
  assert.deepEqual([job.aborted, job.ended, job.queued], [true, false, false]);
  assert.equal(sim.calls().includes('EndDocPrinter'), false);
});

test('failures carry their code; a job Wine no longer knows is an answer', { skip }, async () => {
  const printer = await target.printer();
  const { id } = SubmitJob(receipt, printer);
  const cases = [
    ['no such printer', () => GetJob('no such printer', id), 'ERR_PRINTER_NOT_FOUND', /^OpenPrinterW failed: /],
    ['spooler stopped', () => { sim.failNext('OpenPrinterW', 1722); return GetJob(printer, id); },
      'ERR_SPOOLER_UNAVAILABLE', /^OpenPrinterW failed: /],
    ['access denied', () => { sim.failNext('SetJobW', 5); return CancelJob(printer, id); },
      'ERR_ACCESS_DENIED', /^SetJobW failed: Access is denied\.$/],
    ['a full disk', () => { sim.failNext('WritePrinter', 112); return SubmitJob(receipt, printer); },
      'ERR_JOB_FAILED', /^WritePrinter failed: /],
  ];
  for (const [what, call, code, message] of cases) {
    assert.throws(call, (error) => {
      assert.equal(error.code, code, what);
      assert.match(error.message, message, what);
      return true;
    }, what);
  }
  // Wine's GetJobW and SetJobW fail with no code at all once a job is handed on.
  sim.failNext('GetJobW', 0);
  const job = GetJob(printer, id);
  assert.equal(job.state, 'unknown');
  assert.doesNotMatch(JSON.stringify(job), /Success|successfully/);
  sim.failNext('SetJobW', 0);
  assert.equal(CancelJob(printer, id), false);
});
