'use strict';
// The brindlecot command against the simulated spooler (the Linux test
// build), run as a user runs it: printers, info, print, jobs, job, cancel,
// the usage errors and the input it refuses.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { simReleaseDir } = require('../../harness/paths');
const { brindlecot, brindlecotOnTerminal, hasScript } = require('./run');

const modulePath = path.join(simReleaseDir(process.env.BRINDLECOT_RELEASE_DIR), 'brindlecot.node');
const skip = !fs.existsSync(modulePath) && `${modulePath} is missing: npm run build`;

// Two printers, `receipts` the default; a job's bytes are kept.
const SIM = {
  printers: [
    { name: 'receipts', options: { keep: true } },
    { name: 'labels', options: { keep: true, attributes: 0x10 /* PRINTER_ATTRIBUTE_NETWORK */ } },
  ],
  default: 'receipts',
};
const run = (args, options = {}) => brindlecot(args, { module: modulePath, sim: SIM, ...options });

function tempFile(t, name, content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-input-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  if (content !== undefined) fs.writeFileSync(file, content);
  return file;
}

// A failure: nothing on standard output, one line on standard error.
function assertFails(result, status, pattern) {
  assert.equal(result.stdout, '', 'nothing printed on standard output');
  assert.equal(result.status, status, result.stderr);
  assert.match(result.stderr.split('\n')[0], pattern);
}

test('printers and info', { skip }, async (t) => {
  await t.test('printers lists each printer, the default marked', () => {
    const result = run(['printers']);
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stdout, '* receipts\n  labels (network)\n');
  });

  await t.test('--json prints the functions\' results and nothing else', () => {
    const printers = JSON.parse(run(['printers', '--json']).stdout);
    assert.deepEqual(printers, [
      { name: 'receipts', isDefault: true, isNetwork: false },
      { name: 'labels', isDefault: false, isNetwork: true },
    ]);
    const info = JSON.parse(run(['info', 'labels', '--json']).stdout);
    assert.equal(info.name, 'labels');
    assert.equal(info.isNetwork, true);
    assert.deepEqual(info.status, []);
  });

  await t.test('info says it in words', () => {
    const result = run(['info', 'receipts']);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^printer: +receipts$/m);
    assert.match(result.stdout, /^default: +yes$/m);
    assert.match(result.stdout, /^status: +ready$/m);
    assert.match(result.stdout, /^jobs: +0$/m);
  });

  await t.test('no printers is said, not an error', () => {
    const result = brindlecot(['printers'], { module: modulePath, sim: {} });
    assert.deepEqual([result.status, result.stdout], [0, 'no printers\n']);
    assert.equal(brindlecot(['printers', '--json'], { module: modulePath, sim: {} }).stdout, '[]\n');
  });

  await t.test('an unknown printer: the spooler\'s text and the code, status 1', () => {
    for (const args of [['info', 'nowhere'], ['info', 'nowhere', '--json']]) {
      assertFails(run(args), 1, /^brindlecot: OpenPrinterW failed: .+$/);
    }
  });
});

test('usage errors: status 2, the error and the usage line, nothing printed', { skip }, () => {
  const cases = [
    [[], /^brindlecot: a command is needed$/, /^usage: brindlecot COMMAND/],
    [['fly'], /^brindlecot: unknown command 'fly'$/, /^usage: brindlecot COMMAND/],
    [['printers', '--colour'], /^brindlecot: Unknown option '--colour'$/, /^usage: brindlecot printers/],
    [['info'], /^brindlecot: info needs PRINTER$/, /^usage: brindlecot info PRINTER/],
    [['info', 'receipts', 'labels'], /^brindlecot: too many arguments: labels$/, /^usage: brindlecot info/],
    [['job', 'receipts', 'seven'], /^brindlecot: ID must be a job number, not 'seven'$/, /^usage: brindlecot job PRINTER ID/],
    [['job', 'receipts', '0'], /^brindlecot: .+ \(ERR_INVALID_ARGUMENT\)$/, /^usage: brindlecot job PRINTER ID/],
    [['cancel', 'receipts', '4294967296'], /^brindlecot: .+ \(ERR_INVALID_ARGUMENT\)$/, /^usage: brindlecot cancel/],
    [['print', 'receipts', '--wait', 'soon'], /^brindlecot: --wait takes a number of seconds above 0, not 'soon'$/, /^usage: brindlecot print/],
    [['print', 'receipts', '--wait', '0'], /--wait takes a number of seconds above 0/, /^usage: brindlecot print/],
    [['print', 'receipts', '--name'], /^brindlecot: Option '--name <value>' argument missing$/, /^usage: brindlecot print/],
    [['print', 'receipts', '--name', ''], /\(ERR_INVALID_ARGUMENT\)$/, /^usage: brindlecot print/],
    [['jobs', 'receipts', '--wait', '5'], /^brindlecot: jobs takes no --wait$/, /^usage: brindlecot jobs/],
    [['help', 'fly'], /^brindlecot: unknown command 'fly'$/, /^usage: brindlecot help/],
  ];
  for (const [args, error, usage] of cases) {
    const result = run(args, { input: 'bytes' });
    assert.equal(result.stdout, '', `${args.join(' ')}: nothing printed`);
    assert.equal(result.status, 2, `${args.join(' ')}: ${result.stderr}`);
    const lines = result.stderr.split('\n');
    assert.match(lines[0], error, args.join(' '));
    assert.match(lines[1], usage, args.join(' '));
    assert.equal(lines.length, 3, `${args.join(' ')}: two lines: ${result.stderr}`);
    assert.deepEqual(result.jobs, [], `${args.join(' ')}: no job`);
  }
});

test('help', { skip }, () => {
  const overview = run(['--help']);
  assert.equal(overview.status, 0);
  for (const command of ['printers', 'info', 'print', 'jobs', 'job', 'cancel', 'help']) {
    assert.match(overview.stdout, new RegExp(`^  ${command}\\b`, 'm'));
  }
  assert.equal(run(['help']).stdout, overview.stdout);
  for (const command of ['print', 'jobs', 'cancel']) {
    const about = run(['help', command]);
    assert.equal(about.status, 0);
    assert.match(about.stdout, new RegExp(`^usage: brindlecot ${command} `));
    assert.equal(run([command, '--help']).stdout, about.stdout);
  }
  assert.match(run(['help', 'print']).stdout, /--wait SECONDS/);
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
    await t.test(what, () => {
      const result = run(args, { input });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stderr, '');
      assert.match(result.stdout, /^job \d+ accepted by receipts\n$/);
      const [job] = result.jobs;
      assert.equal(result.jobs.length, 1);
      assert.deepEqual([job.printer, job.docName, job.ended], ['receipts', 'Raw print document', true]);
      assert.deepEqual(job.data, receipt);
    });
  }

  await t.test('--name names the document; --json prints SubmitJob\'s result', () => {
    const result = run(['print', 'labels', file, '--name', 'Label 7', '--json']);
    assert.equal(result.status, 0, result.stderr);
    const submitted = JSON.parse(result.stdout);
    assert.deepEqual(Object.keys(submitted).sort(), ['documentName', 'id', 'printer']);
    assert.deepEqual([submitted.printer, submitted.documentName], ['labels', 'Label 7']);
    assert.equal(result.jobs[0].docName, 'Label 7');
  });
});

test('print refuses input it cannot use: a clear error, nothing printed, no job', { skip }, async (t) => {
  const empty = tempFile(t, 'empty.bin', '');
  const secret = tempFile(t, 'secret.bin', 'secret');
  fs.chmodSync(secret, 0o000);
  const dir = path.dirname(empty);
  const unreadable = { unprivileged: true };
  const cases = [
    ['a missing file', ['print', 'receipts', path.join(dir, 'missing.bin')], {}, 2, /^brindlecot: cannot read .+missing\.bin: no such file \(ENOENT\)$/],
    ['an unreadable file', ['print', 'receipts', secret], unreadable, 2, /^brindlecot: cannot read .+secret\.bin: permission denied \(EACCES\)$/],
    ['a directory', ['print', 'receipts', dir], {}, 2, /^brindlecot: .+ is a directory, not a file \(EISDIR\)$/],
    ['an empty file', ['print', 'receipts', empty], {}, 2, /^brindlecot: .+empty\.bin is empty: nothing to print$/],
    ['empty standard input', ['print', 'receipts'], { input: '' }, 2, /^brindlecot: standard input is empty: nothing to print$/],
    ['an unknown printer', ['print', 'nowhere'], { input: 'bytes' }, 1, /^brindlecot: OpenPrinterW failed: .+ \(ERR_PRINTER_NOT_FOUND\)$/],
    ['an unknown option', ['print', 'receipts', '--copies', '2'], { input: 'bytes' }, 2, /^brindlecot: Unknown option '--copies'$/],
  ];
  for (const [what, args, options, status, pattern] of cases) {
    const result = run(args, options);
    assert.equal(result.stdout, '', `${what}: nothing printed`);
    assert.equal(result.status, status, `${what}: ${result.stderr}`);
    assert.match(result.stderr.split('\n')[0], pattern, what);
    assert.deepEqual(result.jobs, [], `${what}: no job`);
  }
});

test('jobs, job and cancel', { skip }, async (t) => {
  // A job made before the command runs; the simulated spooler keeps it queued.
  const withJob = { ...SIM, submit: [{ printer: 'receipts', data: 'waiting', documentName: 'Order 12' }] };
  const queued = run(['jobs', 'receipts', '--json'], { sim: withJob });
  assert.equal(queued.status, 0, queued.stderr);
  const [job] = JSON.parse(queued.stdout);
  assert.equal(job.documentName, 'Order 12');
  assert.equal(job.done, false);

  await t.test('jobs and job say it in words', () => {
    const listed = run(['jobs', 'receipts'], { sim: withJob });
    assert.match(listed.stdout, new RegExp(`^ *${job.id}  ${job.state} +Order 12$`, 'm'));
    const one = run(['job', 'receipts', String(job.id)], { sim: withJob });
    assert.equal(one.status, 0, one.stderr);
    assert.match(one.stdout, new RegExp(`^state: +${job.state}$`, 'm'));
    assert.match(one.stdout, /^document: +Order 12$/m);
    assert.deepEqual(JSON.parse(run(['job', 'receipts', String(job.id), '--json'], { sim: withJob }).stdout), job);
    assert.equal(run(['jobs', 'receipts'], {}).stdout, 'no jobs waiting on receipts\n');
  });

  await t.test('cancel: true for a waiting job, false for one the spooler does not know', () => {
    const canceled = run(['cancel', 'receipts', String(job.id)], { sim: withJob });
    assert.equal(canceled.status, 0, canceled.stderr);
    assert.equal(canceled.stdout, `job ${job.id} canceled\n`);
    assert.equal(run(['cancel', 'receipts', String(job.id), '--json'], { sim: withJob }).stdout, 'true\n');
    const unknown = run(['cancel', 'receipts', '999', '--json']);
    assert.deepEqual([unknown.status, unknown.stdout], [0, 'false\n']);
  });

  await t.test('print --wait on a job that does not end: status 3, the state it is in', () => {
    const result = run(['print', 'receipts', '--wait', '0.5'], { input: 'never printed' });
    assert.equal(result.status, 3, result.stderr);
    assert.match(result.stderr, /^brindlecot: job \d+ had not ended after 0\.5 s: it is \w+\n$/);
  });
});
