// The brindlecot command through the rig's cupsd, loading the linux module
// the way an installed package does (index.js, prebuilds/linux-<arch>/):
// a job followed to `completed` with the bytes at the printer, the failures
// of a real cupsd, the status line on a terminal, and `npx brindlecot` from
// the installed tarball. The rig's cupsd forgets a job as soon as it ends
// (PreserveJobHistory No), so the jobs followed to `completed` go through a
// cupsd of the test's own that keeps job history, as cupsd does by default.
// Driven from Linux with the rig in BRINDLECOT_RIG_DIR:
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/cli.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { historyCups, testQueue } from '../../harness/cups.mjs';
import { collectJobs, lastJobSeq, cupsSuite, waitFor } from '../../harness/index.mjs';

const require = createRequire(import.meta.url);
const { brindlecot, brindlecotOnTerminal, hasScript, BIN } = require('../cli/run.js');
const { pack, install } = require('../package/tarball.js');

const { modulePath, skip, rig } = cupsSuite();
// The cupsd the command talks to: the rig's, or one the test started.
let server = null;
const cupsd = () => server ?? rig.cups;
const env = () => ({ CUPS_SERVER: cupsd().socket });
const lp = (cmd, ...args) => execFileSync(cmd, args, { env: cupsd().env(), encoding: 'utf8', stdio: 'pipe' });
// No BRINDLECOT_MODULE: the command finds the module as a user's install does.
const run = (args, options = {}) => brindlecot(args, { ...options, env: { ...env(), BRINDLECOT_MODULE: '' } });

const queue = (t, name) => testQueue(t, cupsd(), name, `socket://127.0.0.1:${rig.loopbackPort}`);

// A cupsd that keeps job history, feeding the rig's loopback printer.
const keeping = rig && historyCups(rig.dir, 'cli-cupsd');
if (keeping) {
  test.before(() => keeping.start());
  test.after(() => keeping.stop());
}
const historyKeepingCupsd = () => {
  server = keeping;
};

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-cups-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const receipt = Buffer.from('\x1b@brindlecot command\n\x00\xff\r\n\x1dVB\x00', 'latin1');

async function received(before, count = 1) {
  const jobs = await collectJobs(rig.jobsDir, before, { count, settleMs: 300 });
  return jobs.map((job) => fs.readFileSync(job.file));
}

test('print --wait follows a job to completed; the bytes reach the printer unchanged', { skip }, async (t) => {
  historyKeepingCupsd();
  const name = queue(t, 'cli-receipts');
  const file = path.join(tempDir(t), 'receipt.bin');
  fs.writeFileSync(file, receipt);

  await t.test('from a file, plain lines', async () => {
    const before = lastJobSeq(rig.jobsDir);
    const result = run(['print', name, file, '--wait', '30', '--name', 'Till 3']);
    assert.equal(result.status, 0, result.stderr);
    // Standard output holds the job, standard error the status as it changes.
    const [, id] = /^job (\d+) accepted by cli-receipts\n$/.exec(result.stdout);
    const lines = result.stderr.trimEnd().split('\n');
    assert.ok(lines.every((line) => line.startsWith(`job ${id}: `)), result.stderr);
    assert.equal(lines.at(-1), `job ${id}: completed`);
    assert.ok(!result.stderr.includes('\r'), 'no terminal control in a pipe');
    assert.deepEqual(await received(before), [receipt]);
    const job = JSON.parse(run(['job', name, id, '--json']).stdout);
    assert.equal(job.state, 'completed');
    assert.equal(job.documentName, 'Till 3');
  });

  await t.test('from standard input, --json', async () => {
    const before = lastJobSeq(rig.jobsDir);
    const result = run(['print', name, '--wait', '30', '--json'], { input: receipt });
    assert.equal(result.status, 0, result.stderr);
    const end = JSON.parse(result.stdout);
    assert.equal(end.state, 'completed');
    assert.equal(end.timedOut, false);
    assert.equal(end.printer, name);
    assert.equal(end.documentName, 'Raw print document');
    assert.deepEqual(await received(before), [receipt]);
  });
});

test('what cupsd refuses: status 1, its text and code, nothing printed', { skip }, async (t) => {
  server = null; // the rig's own
  const refusing = queue(t, 'cli-refusing');
  lp('cupsreject', refusing);
  const file = path.join(tempDir(t), 'receipt.bin');
  fs.writeFileSync(file, receipt);
  const before = lastJobSeq(rig.jobsDir);
  const cases = [
    [['print', 'no-such-queue', file], /^brindlecot: Print-Job failed: .+ \(ERR_PRINTER_NOT_FOUND\)$/],
    [['info', 'no-such-queue'], /^brindlecot: Get-Printer-Attributes failed: The printer or class does not exist\. \(ERR_PRINTER_NOT_FOUND\)$/],
    [['jobs', 'no-such-queue'], /\(ERR_PRINTER_NOT_FOUND\)$/],
    [['print', refusing, file, '--wait', '5'],
      /^brindlecot: Print-Job failed: Destination "cli-refusing" is not accepting jobs\. \(ERR_PRINTER_NOT_ACCEPTING\)$/],
  ];
  for (const [args, pattern] of cases) {
    const result = run(args);
    assert.equal(result.stdout, '', args.join(' '));
    assert.equal(result.status, 1, `${args.join(' ')}: ${result.stderr}`);
    assert.match(result.stderr.split('\n')[0], pattern, args.join(' '));
    assert.equal(result.stderr.split('\n').length, 2, `${args.join(' ')}: one line`);
  }
  const noServer = brindlecot(['printers'], { env: { CUPS_SERVER: path.join(tempDir(t), 'none.sock'), BRINDLECOT_MODULE: '' } });
  assert.equal(noServer.status, 1);
  assert.match(noServer.stderr, /^brindlecot: .*failed: /);
  assert.deepEqual(await received(before, 0), []);
});

test('a stopped queue: the wait times out (3), jobs lists the job, cancel ends it, a waiting print then ends 1', { skip }, async (t) => {
  historyKeepingCupsd();
  const name = queue(t, 'cli-stopped');
  lp('cupsdisable', name);

  const waited = run(['print', name, '--wait', '1'], { input: 'held' });
  assert.equal(waited.status, 3, waited.stderr);
  const id = /^job (\d+) accepted by cli-stopped\n$/.exec(waited.stdout)[1];
  assert.match(waited.stderr, new RegExp(`\\nbrindlecot: job ${id} had not ended after 1 s: it is pending\\n$`));

  const listed = run(['jobs', name]);
  assert.equal(listed.status, 0, listed.stderr);
  assert.match(listed.stdout, new RegExp(`^ *${id}  pending +Raw print document$`, 'm'));
  assert.deepEqual(JSON.parse(run(['jobs', name, '--json']).stdout).map((job) => job.id), [Number(id)]);

  assert.deepEqual([run(['cancel', name, id]).stdout, run(['cancel', name, id]).stdout],
    [`job ${id} canceled\n`, `job ${id} had already ended or is not known to ${name}\n`]);
  assert.match(run(['job', name, id]).stdout, /^state: +canceled \(ended\)$/m);

  // A print that is waiting when its job is cancelled.
  const child = spawn(process.execPath, [BIN, 'print', name, '-', '--wait', '60'], {
    env: { ...process.env, ...env() }, stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.stderr.on('data', (chunk) => (err += chunk));
  child.stdin.end('to be cancelled');
  const second = await waitFor('the job id', () => /^job (\d+) accepted/.exec(out)?.[1], 30000);
  assert.equal(run(['cancel', name, second]).status, 0);
  const status = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(status, 1, err);
  assert.equal(out, `job ${second} accepted by ${name}\n`);
  assert.match(err, new RegExp(`(^|\\n)job ${second}: canceled\\nbrindlecot: job ${second} was canceled`));
});

// The document formats cupsd holds for each job of a queue, by job id.
function documentFormats(queue) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-ipp-'));
  try {
    const request = path.join(dir, 'get-jobs.test');
    fs.writeFileSync(request, `{
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes job-id,document-format
  ATTR keyword which-jobs not-completed
}
`);
    const uri = `ipp://${encodeURIComponent(cupsd().socket)}/printers/${queue}`;
    // -t: the response's attributes, one per line, each job's together but
    // in cupsd's order: a Print-Job's job has its format before its id.
    const listed = execFileSync('ipptool', ['-tv', uri, request], { encoding: 'utf8' });
    const formats = {};
    let job = {};
    for (const line of listed.split('\n')) {
      job.id ??= /^\s+job-id \(integer\) = (\d+)$/.exec(line)?.[1];
      job.format ??= /^\s+document-format \(mimeMediaType\) = (\S+)$/.exec(line)?.[1];
      if (job.id && job.format) {
        formats[job.id] = job.format;
        job = {};
      }
    }
    return formats;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('print --format: the job carries the format cupsd is told; one it does not know is refused', { skip }, async (t) => {
  server = null; // the rig's own
  const name = queue(t, 'cli-formats');
  lp('cupsdisable', name); // its jobs stay, to be asked about
  const file = path.join(tempDir(t), 'page.ps');
  fs.writeFileSync(file, '%!PS\nshowpage\n');
  const sent = {};
  for (const format of [null, 'raw', 'ps', 'application/pdf']) {
    const result = run(['print', name, file, ...(format ? ['--format', format] : [])]);
    assert.equal(result.status, 0, `${format}: ${result.stderr}`);
    sent[/^job (\d+) accepted/.exec(result.stdout)[1]] = format;
  }
  const expected = { null: 'application/vnd.cups-raw', raw: 'application/vnd.cups-raw', ps: 'application/postscript',
    'application/pdf': 'application/pdf' };
  assert.deepEqual(documentFormats(name), Object.fromEntries(Object.entries(sent).map(([id, format]) => [id, expected[format]])));

  const refused = run(['print', name, file, '--format', 'zpl']);
  assert.equal(refused.status, 1, refused.stderr);
  assert.equal(refused.stdout, '');
  const lines = refused.stderr.trimEnd().split('\n');
  assert.match(lines[0], /^brindlecot: .+ \(ERR_FORMAT_UNSUPPORTED\)$/);
  assert.match(lines[1], /^brindlecot: the printer wants the bytes in its own language: name it with --format /);
  assert.equal(Object.keys(documentFormats(name)).length, 4, 'no job made');

  assert.match(run(['info', name]).stdout, /^formats: +(.+, )?application\/postscript(, .+)?$/m);
});

test('--server and --encryption reach that cupsd whatever CUPS_SERVER says', { skip }, async (t) => {
  historyKeepingCupsd();
  const name = queue(t, 'cli-server');
  const elsewhere = { CUPS_SERVER: path.join(tempDir(t), 'none.sock'), BRINDLECOT_MODULE: '' };
  const target = ['--server', cupsd().socket, '--encryption', 'never'];
  const listed = brindlecot(['printers', '--json', ...target], { env: elsewhere });
  assert.equal(listed.status, 0, listed.stderr);
  assert.ok(JSON.parse(listed.stdout).some((printer) => printer.name === name), listed.stdout);

  const before = lastJobSeq(rig.jobsDir);
  const printed = brindlecot(['print', name, '-', '--wait', '30', ...target], { env: elsewhere, input: receipt });
  assert.equal(printed.status, 0, printed.stderr);
  const [, id] = /^job (\d+) accepted/.exec(printed.stdout);
  assert.deepEqual(await received(before), [receipt]);
  assert.match(brindlecot(['job', name, id, ...target], { env: elsewhere }).stdout, /^state: +completed \(ended\)$/m);
  // Without --server the command asks CUPS_SERVER's, which is not there.
  assert.equal(brindlecot(['job', name, id], { env: elsewhere }).status, 1);
});

test('on a terminal the status line is updated in place', { skip: skip || (!hasScript && 'no script (util-linux)') }, async (t) => {
  historyKeepingCupsd();
  const name = queue(t, 'cli-terminal');
  lp('cupsdisable', name);
  const file = path.join(tempDir(t), 'receipt.bin');
  fs.writeFileSync(file, receipt);
  const before = lastJobSeq(rig.jobsDir);
  // The queue is enabled once the terminal shows the job pending in it.
  let enabled = false;
  const onOutput = (output) => {
    if (enabled || !/: pending/.test(output)) return;
    enabled = true;
    lp('cupsenable', name);
  };
  const terminal = await brindlecotOnTerminal(['print', name, file, '--wait', '30'],
    { env: { ...env(), BRINDLECOT_MODULE: '' }, onOutput });
  assert.equal(terminal.status, 0, terminal.output);
  const [, id] = /^job (\d+) accepted by cli-terminal\n/.exec(terminal.output);
  // Each status overwrites the last on one line: \r, the line, erase to its end.
  const status = terminal.output.slice(terminal.output.indexOf('\n') + 1);
  assert.match(status, new RegExp(`^\\rjob ${id}: pending[^\\n]*\\x1b\\[K(\\r[^\\n]*\\x1b\\[K)*\\rjob ${id}: completed\\x1b\\[K\\n$`));
  assert.deepEqual(await received(before), [receipt]);
});

test('npx brindlecot from the installed tarball prints and reports completed', { skip }, async (t) => {
  historyKeepingCupsd();
  const name = queue(t, 'cli-installed');
  const project = install(t, pack(t));
  fs.writeFileSync(path.join(project, 'receipt.bin'), receipt);
  const before = lastJobSeq(rig.jobsDir);
  const npx = spawnSync('npx', ['brindlecot', 'print', name, 'receipt.bin', '--wait', '30'], {
    cwd: project, env: { ...process.env, ...env(), BRINDLECOT_MODULE: '' }, encoding: 'utf8',
  });
  assert.equal(npx.status, 0, `npx brindlecot: ${npx.stdout}${npx.stderr}`);
  assert.match(npx.stdout, /^job \d+ accepted by cli-installed\n$/);
  assert.match(npx.stderr, /(^|\n)job \d+: completed\n$/);
  assert.deepEqual(await received(before), [receipt]);
  // The command is the package's own, and it loaded the package's module.
  assert.equal(fs.realpathSync(path.join(project, 'node_modules/.bin/brindlecot')),
    path.join(project, 'node_modules/brindlecot/bin/brindlecot.js'));
});
