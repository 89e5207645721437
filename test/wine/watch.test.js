'use strict';
// WatchPrinters against Wine's spooler, which sends no change notifications
// (FindFirstPrinterChangeNotification is a stub), so the watch polls. What
// Wine gives, measured under Wine 8 and 10:
// - a printer's state from GetPrinterW: its Status is always 0, whatever
//   CUPS says of the queue; its Attributes come from the prefix's registry,
//   so work-offline (PRINTER_ATTRIBUTE_WORK_OFFLINE) reads as offline; cJobs
//   is always 0;
// - the printer list from the registry: a printer added or deleted there by
//   another process is listed, or no longer, at the next read;
// - no job list (EnumJobsW is a stub); GetJobW answers by id, with Status 0
//   (pending), for a job of this process while Wine holds it, until its
//   EndDocPrinter has handed it on to CUPS; after that the job is unknown.
//   The watch asks for the jobs this process started: one caught while Wine
//   holds it is pending, and every one ends unknown.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const target = require('../../harness/target');
const { recordEvents, printerNow } = require('../../harness/watch-events');
const { FAILING_PRINTER, LOOPBACK_PRINTER } = require('../../harness/printers');

const skip = target.skipUnless('windowsModule');
// Generous: only a watch that never reports runs into it.
const timeout = 120000;
const PRINTERS_KEY = 'HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers';
const ADDED = 'brindlecot-watch-added';
const PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;

const reg = (...args) => execFileSync('reg', args, { stdio: 'pipe' });

async function started(printers) {
  const watcher = target.brindlecot.WatchPrinters(printers, { intervalMs: 20 });
  const heard = recordEvents(watcher);
  await heard.next((event) => event.type === 'ready');
  return { watcher, heard };
}

test('Wine: the watch polls; its start is every printer\'s state as GetPrinterInfo has it, then ready', { skip, timeout }, async (t) => {
  const { watcher, heard } = await started(null);
  t.after(() => watcher.close());
  assert.equal(watcher.mode, 'polling');
  const names = target.brindlecot.GetPrinters().map((printer) => printer.name);
  assert.ok(names.includes(LOOPBACK_PRINTER) && names.includes(FAILING_PRINTER), names.join(', '));
  assert.deepEqual(heard.events, [...names.map((name) => printerNow(target.brindlecot, name)), { type: 'ready' }]);
});

test('Wine: a printer added to the registry, set to work offline and back, deleted: added, its states, removed', { skip, timeout }, async (t) => {
  const key = `${PRINTERS_KEY}\\${ADDED}`;
  const drop = () => {
    try {
      reg('delete', key, '/f');
    } catch {}
  };
  drop(); // an earlier run's
  t.after(drop);
  const { watcher, heard } = await started(null);
  t.after(() => watcher.close());

  // Another process adds a printer as the rig made its registry printer.
  reg('copy', `${PRINTERS_KEY}\\${FAILING_PRINTER}`, key, '/s', '/f');
  reg('add', key, '/v', 'Name', '/t', 'REG_SZ', '/d', ADDED, '/f');
  assert.deepEqual(await heard.next((event) => event.type === 'added'), { type: 'added', name: ADDED });
  assert.deepEqual(await heard.next((event) => event.name === ADDED), printerNow(target.brindlecot, ADDED));

  for (const [attributes, status] of [[PRINTER_ATTRIBUTE_WORK_OFFLINE, ['offline']], [0, []]]) {
    reg('add', key, '/v', 'Attributes', '/t', 'REG_DWORD', '/d', String(attributes), '/f');
    const event = await heard.next((seen) => seen.name === ADDED);
    assert.deepEqual(event.status, status);
    assert.deepEqual(event, printerNow(target.brindlecot, ADDED));
  }

  reg('delete', key, '/f');
  assert.deepEqual(await heard.next((event) => event.name === ADDED), { type: 'removed', name: ADDED });
  // The printers that did not change were reported once, at the start.
  const names = target.brindlecot.GetPrinters().map((printer) => printer.name);
  for (const name of names) assert.equal(heard.events.filter((event) => event.name === name).length, 1, name);
});

test('Wine: jobs printed through Wine\'s spooler: pending while Wine holds one the watch reads, then unknown', { skip, timeout }, async (t) => {
  const { SubmitJob, SubmitJobAsync, GetJob } = target.brindlecot;
  const printer = await target.printer();
  const { watcher, heard } = await started([printer]);
  t.after(() => watcher.close());
  assert.equal(watcher.mode, 'polling');

  const small = Buffer.from('watched, sync\n');
  const large = crypto.randomBytes(64 * 2 ** 20);
  const sync = SubmitJob(small, printer, { documentName: 'watched, sync' });
  const async = await SubmitJobAsync(large, printer, { documentName: 'watched, 64 MiB' });
  for (const { id } of [sync, async]) {
    const end = await heard.next((event) => event.type === 'job' && event.id === id && event.done);
    const { type, ...job } = end;
    assert.deepEqual(job, GetJob(printer, id));
    assert.deepEqual([job.state, job.printer], ['unknown', printer]);
  }
  const received = await target.received(2);
  assert.deepEqual(received[0], small);
  assert.ok(received[1].equals(large), 'the 64 MiB job arrived changed');

  // Each job's events: pending if a read fell while Wine held it (the job
  // of 64 MiB takes longer to hand on than many intervals), then its end.
  const jobs = heard.events.filter((event) => event.type === 'job');
  const of = (id) => jobs.filter((event) => event.id === id).map((event) => event.state);
  t.diagnostic(`job events: ${JSON.stringify(jobs.map(({ id, state, documentName }) => ({ id, state, documentName })))}`);
  assert.deepEqual(jobs.map((event) => event.id).filter((id) => id !== sync.id && id !== async.id), []);
  for (const { id } of [sync, async]) assert.ok(['unknown', 'pending,unknown'].includes(of(id).join()), of(id).join());
  for (const pending of jobs.filter((event) => event.state === 'pending')) {
    assert.equal(pending.documentName, pending.id === sync.id ? 'watched, sync' : 'watched, 64 MiB');
  }
  // The printer itself: Wine says nothing of jobs (cJobs 0), so it never
  // changed.
  assert.deepEqual(heard.events.filter((event) => event.type === 'printer'), [printerNow(target.brindlecot, printer)]);
});
