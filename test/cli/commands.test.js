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

const modulePath = path.join(simReleaseDir(), 'brindlecot.node');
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
