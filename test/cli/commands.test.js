'use strict';
// The brindlecot command called in this process (run(argv, io)) against the
// simulated spooler of the Linux test build: printers, info, print, jobs,
// job, cancel, the usage mistakes and the input it refuses, the status line
// on standard error, and an interrupted wait.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { cli, brindlecot, sim, skip } = require('./in-process');

const JOB_STATUS_PRINTED = 0x80;
const JOB_STATUS_DELETED = 0x100;
// Each GetJob opens the printer once: a change `during` the n-th coming open
// is what the n-th coming GetJob sees.
const atQuery = (n) => ({ during: 'OpenPrinterW', skip: n - 1 });

// Two printers, `receipts` the default; a job's bytes are kept.
const SIM = {
  printers: [
    { name: 'receipts', options: { keep: true } },
    { name: 'labels', options: { keep: true, attributes: 0x10 /* PRINTER_ATTRIBUTE_NETWORK */ } },
  ],
  default: 'receipts',
};
const run = (args, options = {}) => cli(args, { sim: SIM, ...options });

function tempFile(t, name, content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-input-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  if (content !== undefined) fs.writeFileSync(file, content);
  return file;
}

// A failure: nothing on standard output, the status, one line on standard error.
function assertFails(result, status, pattern, what = '') {
  assert.equal(result.stdout, '', `${what}: nothing printed on standard output`);
  assert.equal(result.status, status, `${what}: ${result.stderr}`);
  assert.match(result.stderr.split('\n')[0], pattern, what);
}

// The job the simulator has once the command has submitted it.
async function submitted() {
  for (;;) {
    const [job] = sim.jobs();
    if (job) return job;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test('printers and info', { skip }, async (t) => {
  await t.test('printers lists each printer, the default marked', async () => {
    const result = await run(['printers']);
    assert.deepEqual(result, { status: 0, stdout: '* receipts\n  labels (network)\n', stderr: '' });
  });

  await t.test('--json prints the functions\' results and nothing else', async () => {
    const printers = JSON.parse((await run(['printers', '--json'])).stdout);
    assert.deepEqual(printers, brindlecot.GetPrinters());
    const info = JSON.parse((await run(['info', 'labels', '--json'])).stdout);
    assert.deepEqual(info, brindlecot.GetPrinterInfo('labels'));
  });

  await t.test('info says it in words', async () => {
    const result = await run(['info', 'receipts']);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^printer: +receipts$/m);
    assert.match(result.stdout, /^default: +yes$/m);
    assert.match(result.stdout, /^status: +ready$/m);
    assert.match(result.stdout, /^jobs: +0$/m);
  });

  await t.test('no printers is said, not an error', async () => {
    assert.deepEqual(await cli(['printers'], { sim: {} }), { status: 0, stdout: 'no printers\n', stderr: '' });
    assert.equal((await cli(['printers', '--json'], { sim: {} })).stdout, '[]\n');
  });

  await t.test('what the spooler refuses is status 1, its text and code, whatever the printer name', async () => {
    const cases = [
      [['info', 'nowhere'], /^brindlecot: OpenPrinterW failed: .+$/],
      [['info', 'nowhere', '--json'], /^brindlecot: OpenPrinterW failed: .+$/],
      [['jobs', 'nowhere'], /^brindlecot: .+ \(ERR_PRINTER_NOT_FOUND\)$/],
    ];
    for (const [args, pattern] of cases) {
      const result = await run(args, { input: 'bytes' });
      assertFails(result, 1, pattern, args.join(' '));
      assert.equal(result.stderr.split('\n').length, 2, `${args.join(' ')}: one line`);
    }
    assert.deepEqual(sim.jobs(), []);
  });
});

test('usage mistakes: status 2, the error and the usage line, nothing printed, no job', { skip }, async () => {
  const cases = [
    [[], /^brindlecot: a command is needed$/, /^usage: brindlecot COMMAND/],
    [['--json'], /^brindlecot: Unknown option '--json'$/, /^usage: brindlecot COMMAND/],
    [['fly'], /^brindlecot: unknown command 'fly'$/, /^usage: brindlecot COMMAND/],
    [['printers', '--colour'], /^brindlecot: Unknown option '--colour'$/, /^usage: brindlecot printers/],
    [['info'], /^brindlecot: info needs PRINTER$/, /^usage: brindlecot info PRINTER/],
    [['info', 'receipts', 'labels'], /^brindlecot: too many arguments: labels$/, /^usage: brindlecot info/],
    // A blank printer is the same mistake for every command.
    [['info', ''], /^brindlecot: PRINTER cannot be blank$/, /^usage: brindlecot info PRINTER/],
    [['jobs', ' '], /^brindlecot: PRINTER cannot be blank$/, /^usage: brindlecot jobs PRINTER/],
    [['print', ''], /^brindlecot: PRINTER cannot be blank$/, /^usage: brindlecot print PRINTER/],
    [['job', 'receipts', 'seven'], /^brindlecot: ID must be a job number from 1 to 4294967295, not 'seven'$/, /^usage: brindlecot job PRINTER ID/],
    [['job', 'receipts', '0'], /^brindlecot: ID must be a job number/, /^usage: brindlecot job PRINTER ID/],
    [['cancel', 'receipts', '4294967296'], /^brindlecot: ID must be a job number/, /^usage: brindlecot cancel/],
    [['print', 'receipts', '--wait', 'soon'], /^brindlecot: --wait takes a number of seconds above 0, not 'soon'$/, /^usage: brindlecot print/],
    [['print', 'receipts', '--wait', '0'], /--wait takes a number of seconds above 0/, /^usage: brindlecot print/],
    [['print', 'receipts', '--name'], /^brindlecot: Option '--name <value>' argument missing$/, /^usage: brindlecot print/],
    // The module's own rules keep its code.
    [['print', 'receipts', '--name', ''], /\(ERR_INVALID_ARGUMENT\)$/, /^usage: brindlecot print/],
    // Printer URIs are Linux's: the Windows module refuses them as names.
    [['print', 'ipp://127.0.0.1:631/ipp/print/zpl'], /^brindlecot: printername parameter cannot be a printer URI on Windows: .+ \(ERR_INVALID_ARGUMENT\)$/, /^usage: brindlecot print/],
    [['job', 'ipps://printer.example/ipp/print', '7'], /cannot be a printer URI on Windows/, /^usage: brindlecot job/],
    [['print', 'receipts', '--format', 'zebra'], /^brindlecot: --format takes a media type \(TYPE\/SUBTYPE\) or one of zpl, epl, pcl, ps, pdf, raw, not 'zebra'$/, /^usage: brindlecot print/],
    [['print', 'receipts', '--format', 'application/'], /--format takes a media type/, /^usage: brindlecot print/],
    [['print', 'receipts', '--format', 'text/plain; charset=utf-8'], /--format takes a media type/, /^usage: brindlecot print/],
    [['printers', '--encryption', 'sometimes'], /^brindlecot: --encryption takes never, if-requested, required, not 'sometimes'$/, /^usage: brindlecot printers/],
    [['printers', '--server', ''], /^brindlecot: --server takes HOST\[:PORT\], not ''$/, /^usage: brindlecot printers/],
    [['printers', '--server', 'tills:99999'], /^brindlecot: --server's PORT must be a number from 1 to 65535, not '99999'$/, /^usage: brindlecot printers/],
    [['jobs', 'receipts', '--user', ''], /^brindlecot: --user cannot be blank$/, /^usage: brindlecot jobs/],
    // Each command takes its own options only.
    [['jobs', 'receipts', '--wait', '5'], /^brindlecot: Unknown option '--wait'$/, /^usage: brindlecot jobs/],
    [['info', 'receipts', '--format', 'zpl'], /^brindlecot: Unknown option '--format'$/, /^usage: brindlecot info/],
    [['help', 'print', '--server', 'tills'], /^brindlecot: Unknown option '--server'$/, /^usage: brindlecot help/],
    [['help', 'fly'], /^brindlecot: unknown command 'fly'$/, /^usage: brindlecot help/],
  ];
  for (const [args, error, usage] of cases) {
    const what = args.join(' ');
    const result = await run(args, { input: 'bytes' });
    assertFails(result, 2, error, what);
    const lines = result.stderr.split('\n');
    assert.match(lines[1], usage, what);
    assert.equal(lines.length, 3, `${what}: two lines: ${result.stderr}`);
    assert.deepEqual(sim.jobs(), [], `${what}: no job`);
  }
});

test('help', { skip }, async () => {
  const overview = await run(['--help']);
  assert.equal(overview.status, 0);
  for (const command of ['printers', 'info', 'print', 'jobs', 'job', 'cancel', 'help']) {
    assert.match(overview.stdout, new RegExp(`^  ${command}\\b`, 'm'));
  }
  assert.match(overview.stdout, /^ +--server HOST\[:PORT\] /m);
  assert.equal((await run(['help'])).stdout, overview.stdout);
  for (const command of ['print', 'jobs', 'cancel']) {
    const about = await run(['help', command]);
    assert.equal(about.status, 0);
    assert.match(about.stdout, new RegExp(`^usage: brindlecot ${command} `));
    assert.equal((await run([command, '--help'])).stdout, about.stdout);
    assert.equal((await run([command, '-h'])).stdout, about.stdout);
  }
  const print = (await run(['help', 'print'])).stdout;
  for (const option of ['--wait SECONDS', '--format TYPE', '--name TEXT', '--user NAME', '--encryption WHEN']) {
    assert.ok(print.includes(option), option);
  }
  assert.match((await run(['--version'])).stdout, /^\d+\.\d+\.\d+/);
});

test('print: one job with the bytes of a file or of standard input', { skip }, async (t) => {
  const receipt = Buffer.from('\x1b@receipt\r\n\x00\xff\x1dVB\x00', 'latin1');
  const file = tempFile(t, 'receipt.bin', receipt);
  const cases = [
    ['a file', ['print', 'receipts', file], undefined],
    ['standard input, FILE absent', ['print', 'receipts'], receipt],
    ['standard input, FILE -', ['print', 'receipts', '-'], receipt],
  ];
  for (const [what, args, input] of cases) {
    await t.test(what, async () => {
      const result = await run(args, { input });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stderr, '');
      assert.match(result.stdout, /^job \d+ accepted by receipts\n$/);
      const jobs = sim.jobs();
      assert.equal(jobs.length, 1);
      assert.deepEqual([jobs[0].printer, jobs[0].docName, jobs[0].ended], ['receipts', 'Raw print document', true]);
      assert.deepEqual(jobs[0].data, receipt);
    });
  }

  await t.test('--name names the document; --json prints SubmitJob\'s result', async () => {
    const result = await run(['print', 'labels', file, '--name', 'Label 7', '--json']);
    assert.equal(result.status, 0, result.stderr);
    const job = JSON.parse(result.stdout);
    assert.deepEqual(job, { printer: 'labels', id: job.id, documentName: 'Label 7' });
    assert.equal(sim.jobs()[0].docName, 'Label 7');
  });
});

test('print refuses input it cannot use: a clear error, nothing printed, no job', { skip }, async (t) => {
  const empty = tempFile(t, 'empty.bin', '');
  const dir = path.dirname(empty);
  const cases = [
    ['a missing file', ['print', 'receipts', path.join(dir, 'missing.bin')], {}, 2, /^brindlecot: cannot read .+missing\.bin: no such file \(ENOENT\)$/],
    ['a directory', ['print', 'receipts', dir], {}, 2, /^brindlecot: .+ is a directory, not a file \(EISDIR\)$/],
    ['an empty file', ['print', 'receipts', empty], {}, 2, /^brindlecot: .+empty\.bin is empty: nothing to print$/],
    ['empty standard input', ['print', 'receipts'], { input: '' }, 2, /^brindlecot: standard input is empty: nothing to print$/],
    ['an unknown printer', ['print', 'nowhere'], { input: 'bytes' }, 1, /^brindlecot: OpenPrinterW failed: .+ \(ERR_PRINTER_NOT_FOUND\)$/],
  ];
  for (const [what, args, options, status, pattern] of cases) {
    const result = await run(args, options);
    assertFails(result, status, pattern, what);
    assert.deepEqual(sim.jobs(), [], `${what}: no job`);
  }
});

test('jobs, job and cancel', { skip }, async (t) => {
  // A job made before the command runs; the simulated spooler keeps it queued.
  const withJob = { ...SIM, submit: [{ printer: 'receipts', data: 'waiting', documentName: 'Order 12' }] };
  const queued = await run(['jobs', 'receipts', '--json'], { sim: withJob });
  assert.equal(queued.status, 0, queued.stderr);
  const [job] = JSON.parse(queued.stdout);
  assert.deepEqual(job, JSON.parse(JSON.stringify(brindlecot.GetJob('receipts', job.id))));
  assert.equal(job.done, false);

  await t.test('jobs and job say it in words', async () => {
    const listed = await run(['jobs', 'receipts'], { sim: withJob });
    assert.match(listed.stdout, new RegExp(`^ *${job.id}  ${job.state} +Order 12$`, 'm'));
    const one = await run(['job', 'receipts', String(job.id)], { sim: withJob });
    assert.equal(one.status, 0, one.stderr);
    assert.match(one.stdout, new RegExp(`^state: +${job.state}$`, 'm'));
    assert.match(one.stdout, /^document: +Order 12$/m);
    assert.deepEqual(JSON.parse((await run(['job', 'receipts', String(job.id), '--json'], { sim: withJob })).stdout), job);
    assert.equal((await run(['jobs', 'receipts'])).stdout, 'no jobs waiting on receipts\n');
  });

  await t.test('cancel: true for a waiting job, false for one the spooler does not know', async () => {
    const canceled = await run(['cancel', 'receipts', String(job.id)], { sim: withJob });
    assert.deepEqual(canceled, { status: 0, stdout: `job ${job.id} canceled\n`, stderr: '' });
    assert.equal((await run(['cancel', 'receipts', String(job.id), '--json'], { sim: withJob })).stdout, 'true\n');
    const unknown = await run(['cancel', 'receipts', '999', '--json']);
    assert.deepEqual([unknown.status, unknown.stdout], [0, 'false\n']);
  });
});

test('print --wait: the job id on standard output, the status on standard error', { skip }, async (t) => {
  await t.test('a job that ends completed: status 0, each state a line of its own', async () => {
    const waiting = run(['print', 'receipts', '--wait', '60'], { input: 'to print' });
    const job = await submitted();
    sim.setJobStatus(job.id, JOB_STATUS_PRINTED, { pStatus: 'Printed.' });
    const result = await waiting;
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stdout, `job ${job.id} accepted by receipts\n`);
    const lines = result.stderr.trimEnd().split('\n');
    assert.equal(lines.at(-1), `job ${job.id}: completed - Printed.`);
    assert.ok(lines.every((line) => line.startsWith(`job ${job.id}: `)), result.stderr);
  });

  await t.test('on a terminal the status is rewritten in place', async () => {
    const waiting = run(['print', 'receipts', '--wait', '60'], { input: 'to print', stderrTTY: true });
    const job = await submitted();
    // A wait's slice of 500 ms polls at most three times: the first ends pending.
    sim.setJobStatus(job.id, JOB_STATUS_PRINTED, atQuery(6));
    const result = await waiting;
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stderr, new RegExp(`^\\rjob ${job.id}: pending\\x1b\\[K\\rjob ${job.id}: completed\\x1b\\[K\\n$`));
  });

  await t.test('a job cancelled meanwhile: status 1, said on standard error', async () => {
    const waiting = run(['print', 'receipts', '--wait', '60'], { input: 'to cancel' });
    const job = await submitted();
    sim.setJobStatus(job.id, JOB_STATUS_DELETED);
    const result = await waiting;
    assert.equal(result.status, 1, result.stderr);
    assert.equal(result.stdout, `job ${job.id} accepted by receipts\n`);
    assert.match(result.stderr, new RegExp(`\\nbrindlecot: job ${job.id} was canceled\\n$`));
  });

  await t.test('a job that does not end: status 3, the state it is in; --json the last answer', async () => {
    const result = await run(['print', 'receipts', '--wait', '0.5'], { input: 'never printed' });
    assert.equal(result.status, 3, result.stderr);
    assert.match(result.stderr, /\nbrindlecot: job \d+ had not ended after 0\.5 s: it is pending\n$/);
    const json = await run(['print', 'receipts', '--wait', '0.5', '--json'], { input: 'never printed' });
    assert.equal(json.status, 3);
    assert.deepEqual(JSON.parse(json.stdout), { ...JSON.parse(JSON.stringify(brindlecot.GetJob('receipts', sim.jobs()[0].id))), timedOut: true });
    assert.match(json.stderr, /^brindlecot: job \d+ had not ended after 0\.5 s: it is pending\n$/);
  });

  await t.test('Ctrl-C ends the wait with 130 and leaves the job queued', async () => {
    const signals = new EventEmitter();
    const waiting = run(['print', 'receipts', '--wait', '60'], { input: 'queued', signals });
    const job = await submitted();
    // Heard once it waits for the job.
    while (signals.listenerCount('SIGINT') === 0) await new Promise((resolve) => setTimeout(resolve, 10));
    signals.emit('SIGINT');
    const result = await waiting;
    assert.equal(result.status, 130);
    assert.equal(signals.listenerCount('SIGINT'), 0, 'no longer heard');
    assert.equal(brindlecot.GetJob('receipts', job.id).state, 'pending');
  });
});
