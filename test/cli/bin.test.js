'use strict';
// The command as a user starts it: bin/brindlecot.js in a process of its own,
// over the simulated spooler (preloaded, see sim-setup.js), and on a
// pseudo-terminal where a server asks for a password.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { BIN, brindlecot, brindlecotOnTerminal, hasScript } = require('./run');
const { modulePath, simPath } = require('./sim');

const skip = !(fs.existsSync(modulePath) && fs.existsSync(simPath)) && `${modulePath} is missing: npm run build`;
const SIM = { printers: [{ name: 'receipts', options: { keep: true } }], default: 'receipts' };
const run = (args, options = {}) => brindlecot(args, { module: modulePath, sim: SIM, ...options });
const PASSWORD_SERVER = path.join(__dirname, 'fixtures', 'password-server.js');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-bin-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('bin/brindlecot.js: a job, a usage mistake, a file it may not read', { skip }, async (t) => {
  const dir = tempDir(t);
  const receipt = Buffer.from('\x1b@receipt\r\n\x00\xff', 'latin1');
  const file = path.join(dir, 'receipt.bin');
  fs.writeFileSync(file, receipt);

  const printed = run(['print', 'receipts', file]);
  assert.equal(printed.status, 0, printed.stderr);
  assert.match(printed.stdout, /^job \d+ accepted by receipts\n$/);
  assert.equal(printed.stderr, '');
  assert.deepEqual(printed.jobs.map((job) => job.data), [receipt]);

  const mistaken = run(['jobs', 'receipts', '--wait', '5']);
  assert.deepEqual([mistaken.status, mistaken.stdout], [2, '']);
  assert.match(mistaken.stderr, /^brindlecot: Unknown option '--wait'\nusage: brindlecot jobs /);

  // As root, setpriv drops the power to read any file.
  const secret = path.join(dir, 'secret.bin');
  fs.writeFileSync(secret, 'secret', { mode: 0o000 });
  const unreadable = run(['print', 'receipts', secret], { unprivileged: true });
  assert.deepEqual([unreadable.status, unreadable.stdout, unreadable.jobs], [2, '', []]);
  assert.match(unreadable.stderr, /^brindlecot: cannot read .+secret\.bin: permission denied \(EACCES\)\n$/);
});

test('SIGINT while print waits: status 130 at once, the job left queued', { skip }, async () => {
  const child = spawn(process.execPath, ['--require', path.join(__dirname, 'sim-setup.js'), BIN, 'print', 'receipts', '--wait', '600'], {
    env: { ...process.env, BRINDLECOT_MODULE: modulePath, BRINDLECOT_SIM_SETUP: JSON.stringify(SIM) },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk) => {
    stderr += chunk;
    // The first status line: it is waiting.
    if (/: pending\n/.test(stderr)) child.kill('SIGINT');
  });
  child.stdin.end('queued');
  const [status, signal] = await new Promise((resolve) => child.on('close', (...end) => resolve(end)));
  assert.deepEqual([status, signal], [130, null], stderr);
  const [, id] = /^job (\d+) accepted by receipts\n$/.exec(stdout);
  assert.equal(stderr, `job ${id}: pending\n`);
});

test('a server that wants a password', { skip: !hasScript && 'no script (util-linux)' }, async (t) => {
  // Types `typed` once the prompt shows; null types nothing.
  const onTerminal = (args, typed, env = {}) => brindlecotOnTerminal(args, {
    module: PASSWORD_SERVER,
    env,
    onOutput: (output, type) => {
      if (typed !== null && output.endsWith('? ')) {
        type(typed);
        typed = null;
      }
    },
  });
  const prompts = (output) => output.match(/Password for [^?]+\? /g) ?? [];

  await t.test('on a terminal: asked once, without echo, and the call made again with it', async () => {
    const { status, output } = await onTerminal(['printers', '--server', 'print01:631', '--user', 'till3', '--json'], 'sesame\r');
    assert.equal(status, 0, output);
    assert.deepEqual(prompts(output), ['Password for till3 on print01:631? ']);
    assert.ok(!output.includes('sesame'), `the password is not shown: ${output}`);
    const printers = JSON.parse(output.slice(output.indexOf('['), output.lastIndexOf(']') + 1));
    assert.equal(printers[0].name, 'reached with {"server":"print01:631","user":"till3"}');
  });

  await t.test('the module\'s own functions: asked for the user and the server of the environment', async (t2) => {
    const file = path.join(tempDir(t2), 'label.zpl');
    fs.writeFileSync(file, '^XA^XZ');
    const { status, output } = await onTerminal(['print', 'labels', file], 'sesame\r', { USER: 'till4', CUPS_SERVER: 'print02' });
    assert.equal(status, 0, output);
    assert.deepEqual(prompts(output), ['Password for till4 on print02? ']);
    assert.match(output, /\njob 6 accepted by labels\n$/);
  });

  await t.test('a wrong password: status 1, ERR_ACCESS_DENIED, not asked again', async () => {
    const { status, output } = await onTerminal(['printers', '--user', 'till3'], 'wrong\r');
    assert.equal(status, 1, output);
    assert.equal(prompts(output).length, 1);
    assert.match(output, /\nbrindlecot: CUPS-Get-Printers failed: Forbidden \(ERR_ACCESS_DENIED\)\n$/);
  });

  await t.test('no password typed (an empty line, Ctrl-D): status 1, ERR_AUTH_REQUIRED; Ctrl-C: 130', async () => {
    for (const typed of ['\r', '\x04']) {
      const { status, output } = await onTerminal(['printers', '--user', 'till3'], typed);
      assert.equal(status, 1, output);
      assert.match(output, /\nbrindlecot: CUPS-Get-Printers failed: Unauthorized .+ \(ERR_AUTH_REQUIRED\)\n$/);
    }
    const interrupted = await onTerminal(['printers', '--user', 'till3'], 'sesa\x03');
    assert.equal(interrupted.status, 130, interrupted.output);
  });

  await t.test('without a terminal: nothing asked, status 1 with the code', () => {
    const result = brindlecot(['printers', '--server', 'print01'], { module: PASSWORD_SERVER, input: 'sesame\n' });
    assert.deepEqual(result, {
      status: 1, signal: null, stdout: '', jobs: null,
      stderr: 'brindlecot: CUPS-Get-Printers failed: Unauthorized (you on print01) (ERR_AUTH_REQUIRED)\n',
    });
  });
});
