// The Linux module against what goes wrong with a real cupsd: a queue that
// refuses jobs, a stopped queue, a printer that does not listen, a cupsd that
// is killed in the middle of a job or not running, and a machine without
// libcups. Driven from Linux with the rig running in BRINDLECOT_RIG_DIR:
//   node harness/rig.mjs start --dir .rig-cups --host "node ..."
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/faults.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cupsOf, ensureRawQueue, startCups, stopCups, testQueue } from '../../harness/cups.mjs';
import { collectJobs, lastJobSeq, cupsSuite, waitFor } from '../../harness/index.mjs';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
// BRINDLECOT_CUPS_MODULE: another build of it (scripts/test-asan.sh's).
const { modulePath, skip, rig } = cupsSuite(
  process.env.BRINDLECOT_CUPS_MODULE ? { modulePath: process.env.BRINDLECOT_CUPS_MODULE } : {},
);
// Under scripts/test-asan.sh node runs with a sanitizer runtime preloaded
// that the CUPS tools must not inherit: node children get it back.
const nodeEnv = (env) => (process.env.BRINDLECOT_NODE_PRELOAD
  ? { ...env, LD_PRELOAD: process.env.BRINDLECOT_NODE_PRELOAD } : env);
let brindlecot;
if (rig) {
  // The server the rig serves; a test below changes it at run time.
  process.env.CUPS_SERVER = rig.cups.socket;
  brindlecot = require(modulePath);
}
const cupsEnv = () => rig.cups.env();
const lp = (cmd, ...args) => execFileSync(cmd, args, { env: cupsEnv(), encoding: 'utf8', stdio: 'pipe' });

// A queue of the rig's cupsd to the loopback printer, removed after the test.
const queue = (t, name, uri = `socket://127.0.0.1:${rig.loopbackPort}`) => testQueue(t, rig.cups, name, uri);

const jobsAfter = (seq, options) => collectJobs(rig.jobsDir, seq, options);

function probe(env, queueName, { size = 16, wrap = [] } = {}) {
  const argv = [...wrap, process.execPath, path.join(here, 'probe.cjs'), modulePath, queueName, String(size)];
  return new Promise((resolve, reject) => {
    const child = spawn(argv[0], argv.slice(1), { env: nodeEnv(env), stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      try {
        resolve({ child, ...JSON.parse(out.trim().split('\n').at(-1)) });
      } catch {
        reject(new Error(`probe exited ${code}: ${out}${err}`));
      }
    });
    probe.last = child;
  });
}

test('a queue that refuses jobs (cupsreject): false, the reason, and "not-accepting"', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-refusing');
  lp('cupsreject', name);
  const before = lastJobSeq(rig.jobsDir);
  assert.equal(brindlecot.PrintBufferToPrinter(Buffer.from('refused'), name), false);
  await assert.rejects(brindlecot.PrintBufferToPrinterAsync(Buffer.from('refused'), name), {
    message: `Print-Job failed: Destination "${name}" is not accepting jobs.`,
  });
  assert.deepEqual(brindlecot.GetPrinterInfo(name).status, ['not-accepting']);
  assert.deepEqual(await jobsAfter(before, { settleMs: 500 }), []);
});

test('a stopped queue (cupsdisable) accepts and holds the jobs; "paused" says so', { skip }, async (t) => {
  const name = queue(t, 'brindlecot-stopped');
  lp('cupsdisable', name);
  const before = lastJobSeq(rig.jobsDir);
  const [first, second] = [Buffer.from('held 1\n'), Buffer.from('held 2\n')];
  assert.equal(brindlecot.PrintBufferToPrinter(first, name), true);
  assert.equal(await brindlecot.PrintBufferToPrinterAsync(second, name), undefined);
  const info = await brindlecot.GetPrinterInfoAsync(name);
  assert.ok(info.status.includes('paused'), info.status);
  assert.equal(info.jobs, 2);
  assert.deepEqual(await jobsAfter(before, { settleMs: 1000 }), []);

  lp('cupsenable', name);
  const jobs = await jobsAfter(before, { count: 2 });
  assert.deepEqual(jobs.map((job) => fs.readFileSync(job.file, 'utf8')).sort(), ['held 1\n', 'held 2\n']);
  assert.equal(brindlecot.GetPrinterInfo(name).jobs, 0);
});

test('a printer that does not listen: accepted, and the job waits in CUPS', { skip }, async (t) => {
  // A port that was just free: nothing answers there.
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  const name = queue(t, 'brindlecot-deaf', `socket://127.0.0.1:${port}`);

  assert.equal(await brindlecot.PrintBufferToPrinterAsync(Buffer.from('waits'), name), undefined);
  // Once cupsd's backend has tried the port and said why it failed, the job
  // still waits.
  const [job] = await waitFor('the backend to have tried the port', () => {
    const jobs = brindlecot.GetJobs(name);
    return jobs[0]?.message && jobs;
  });
  assert.equal(job.state, 'processing');
  const info = brindlecot.GetPrinterInfo(name);
  assert.equal(info.jobs, 1);
  assert.equal(info.portName, `socket://127.0.0.1:${port}`);
});

// A cupsd of its own, so that the rig's goes on serving the other tests;
// stopped and removed after the test.
async function privateCupsd(t, name, extraConfig = '') {
  const cups = cupsOf(path.join(rig.dir, name));
  await stopCups(cups);
  fs.rmSync(cups.dir, { recursive: true, force: true }); // an earlier run's spool
  const pid = await startCups(cups, { extraConfig });
  t.after(async () => {
    await stopCups(cups);
    fs.rmSync(cups.dir, { recursive: true, force: true });
  });
  return { cups, pid, env: { ...process.env, CUPS_SERVER: cups.socket } };
}

test('a cupsd without queues: an empty list and no default, not a failure', { skip }, async (t) => {
  const { env } = await privateCupsd(t, 'empty-cupsd');
  const report = await probe(env, 'brindlecot-none');
  assert.deepEqual(report.printers, { value: [] });
  assert.deepEqual(report.defaultPrinter, { value: null });
  assert.deepEqual(report.info, { error: 'Get-Printer-Attributes failed: The printer or class does not exist.' });
});

test('a document cupsd refuses midway: its reason, and the created job is cancelled', { skip }, async (t) => {
  const { cups, env } = await privateCupsd(t, 'limited-cupsd', 'MaxRequestSize 1m\n');
  ensureRawQueue(cups, 'brindlecot-limited', rig.loopbackPort);
  const before = lastJobSeq(rig.jobsDir);
  const report = await probe(env, 'brindlecot-limited', { size: 4 << 20 });
  // The write sees only the closed connection; cupsd's answer says why.
  assert.deepEqual(report.print, { error: 'Print-Job failed: Request Entity Too Large' });
  assert.equal(report.printSync, false);
  // Left alone, the job would wait in the queue for its document (15 minutes).
  assert.equal(report.info.value?.jobs, 0, JSON.stringify(report.info));
  assert.deepEqual(await jobsAfter(before, { settleMs: 500 }), []);
});

test('a cupsd killed in the middle of a large job, then not running', { skip }, async (t) => {
  const { cups: doomed, pid, env } = await privateCupsd(t, 'doomed-cupsd');
  ensureRawQueue(doomed, 'brindlecot-doomed', rig.loopbackPort);
  const before = lastJobSeq(rig.jobsDir);

  const running = probe(env, 'brindlecot-doomed', { size: 384 * 1024 * 1024 });
  // Killed once cupsd has received part of the document, which it keeps in
  // a request file named by a number until the document is whole.
  const spool = path.join(doomed.dir, 'spool');
  const size = (file) => fs.statSync(path.join(spool, file), { throwIfNoEntry: false })?.size ?? 0;
  const receiving = () => fs.readdirSync(spool).some((f) => /^\d+$/.test(f) && size(f) > 8 << 20);
  await waitFor('cupsd to receive part of the job', receiving, 30000);
  process.kill(pid, 'SIGKILL');
  const killed = await running;
  assert.match(killed.print.error ?? '', /^Print-Job failed: \S/, JSON.stringify(killed.print));
  // errno 0 is how libcups at times words the dropped connection.
  assert.doesNotMatch(killed.print.error, /: Success$/);

  // Now nothing listens behind the socket: every call says so, each naming
  // its request.
  const down = await probe(env, 'brindlecot-doomed');
  assert.equal(down.printSync, false);
  for (const call of ['print', 'printers', 'defaultPrinter', 'info']) {
    assert.match(down[call].error ?? '', /^[\w-]+ failed: the CUPS server at \S+ refused the connection$/, `${call}: ${JSON.stringify(down[call])}`);
  }
  assert.deepEqual(await jobsAfter(before, { settleMs: 500 }), [], 'part of the killed job printed');
});

test('CUPS_SERVER changed at run time: every later call goes to the new server, on any thread', { skip }, async (t) => {
  const { cups: other } = await privateCupsd(t, 'other-cupsd');
  const elsewhere = 'brindlecot-elsewhere';
  ensureRawQueue(other, elsewhere, rig.loopbackPort);
  t.after(() => { process.env.CUPS_SERVER = rig.cups.socket; });
  const names = (list) => list.map((printer) => printer.name);
  // More calls than pool threads, so that each thread has talked to a server.
  const poolSize = Number(process.env.UV_THREADPOOL_SIZE ?? 4);
  const many = (call) => Promise.all(Array.from({ length: 4 * poolSize }, call));
  const everyCallSees = async (name) => {
    assert.ok(names(brindlecot.GetPrinters()).includes(name));
    for (const list of await many(() => brindlecot.GetPrintersAsync())) assert.ok(names(list).includes(name));
  };

  await everyCallSees(rig.printer);
  process.env.CUPS_SERVER = other.socket;
  await everyCallSees(elsewhere);
  const before = lastJobSeq(rig.jobsDir);
  assert.equal(brindlecot.PrintBufferToPrinter(Buffer.from('sync\n'), elsewhere), true);
  await many(() => brindlecot.PrintBufferToPrinterAsync(Buffer.from('async\n'), elsewhere));
  assert.equal((await brindlecot.GetPrinterInfoAsync(elsewhere)).name, elsewhere);
  assert.equal((await jobsAfter(before, { count: 1 + 4 * poolSize })).length, 1 + 4 * poolSize);

  process.env.CUPS_SERVER = rig.cups.socket;
  await everyCallSees(rig.printer);
  assert.equal(brindlecot.GetPrinterInfo(rig.printer).name, rig.printer);
});

// What the module says about a server's queues in a process of its own, with
// `env` as its whole CUPS environment: the user's own lpoptions in a home and
// a configuration folder of its own, so that none of the machine's is read.
function listing(t, cups, { lpoptions = '', ...vars } = {}) {
  const home = fs.mkdtempSync(path.join(rig.dir, 'home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  fs.mkdirSync(path.join(home, '.cups'));
  fs.mkdirSync(path.join(home, 'etc'));
  fs.writeFileSync(path.join(home, '.cups', 'lpoptions'), lpoptions);
  const env = { ...process.env, HOME: home, CUPS_SERVERROOT: path.join(home, 'etc'), CUPS_SERVER: cups.socket, ...vars };
  for (const name of ['LPDEST', 'PRINTER']) if (!(name in vars)) delete env[name];
  const script = `const b = require(${JSON.stringify(modulePath)});
    const list = b.GetPrinters();
    console.log(JSON.stringify({ list, defaultPrinter: b.GetDefaultPrinter(),
      info: list.map((p) => b.GetPrinterInfo(p.name).isDefault) }));`;
  const answer = JSON.parse(execFileSync(process.execPath, ['-e', script], { env: nodeEnv(env), encoding: 'utf8' }));
  // libcups' own tools, with the same environment.
  const lpstat = (...args) => execFileSync('lpstat', args, { env, encoding: 'utf8' });
  return { ...answer, lpstatNames: lpstat('-e').split('\n').filter((n) => n && !n.includes('/')) };
}

test('the list flags the default queue, whichever rule names it, instances too', { skip }, async (t) => {
  const { cups } = await privateCupsd(t, 'defaults-cupsd');
  const uri = `socket://127.0.0.1:${rig.loopbackPort}`;
  const admin = (...args) => execFileSync('lpadmin', args, { env: cups.env() });
  for (const name of ['Receipt', 'label', 'Office']) admin('-p', name, '-E', '-v', uri);
  admin('-p', 'Office', '-c', 'everyone');
  admin('-d', 'label');
  const cases = [
    ['the server\'s default', {}, 'label'],
    ['an lpoptions instance', { lpoptions: 'Dest Receipt/narrow cpi=17\nDefault Receipt/narrow\n' }, 'Receipt'],
    ['PRINTER over lpoptions', { PRINTER: 'Office', lpoptions: 'Default Receipt\n' }, 'Office'],
    ['LPDEST over PRINTER, an instance', { LPDEST: 'everyone/x', PRINTER: 'Office' }, 'everyone'],
    ['LPDEST naming no queue', { LPDEST: 'gone' }, null],
  ];
  for (const [what, env, expected] of cases) {
    await t.test(what, () => {
      const { list, defaultPrinter, info, lpstatNames } = listing(t, cups, env);
      // Classes are listed as queues; the order is libcups' own.
      assert.deepEqual(list.map((p) => p.name), lpstatNames);
      assert.deepEqual(list.map((p) => p.name), ['everyone', 'label', 'Office', 'Receipt']);
      assert.equal(defaultPrinter, expected);
      assert.deepEqual(list.filter((p) => p.isDefault).map((p) => p.name), expected ? [expected] : []);
      assert.deepEqual(info, list.map((p) => p.isDefault));
      assert.ok(list.every((p) => p.isNetwork === false));
    });
  }
});

test('GetPrinterInfo gives the server\'s message for the printer, or none', { skip }, async (t) => {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  const deaf = queue(t, 'brindlecot-unheard', `socket://127.0.0.1:${port}`);
  const quiet = brindlecot.GetPrinterInfo(deaf);
  if (!('message' in quiet)) return t.skip('this build of the module does not report message yet');
  assert.equal(quiet.message, null);
  brindlecot.PrintBufferToPrinter(Buffer.from('nobody listens'), deaf);
  const said = 'The printer may not exist or is unavailable at this time.';
  await waitFor('the backend to give up on the printer', () => brindlecot.GetPrinterInfo(deaf).message === said, 30000);
  assert.equal((await brindlecot.GetPrinterInfoAsync(deaf)).message, said);
});

test('node-thermal-printer: printer:auto finds the raw queue, a refusing queue is not connected', { skip }, async (t) => {
  const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
  const { createDriver } = require('../../thermal-printer-driver.js');
  const driver = createDriver(brindlecot);
  const thermal = (name) => new ThermalPrinter({ type: PrinterTypes.EPSON, interface: `printer:${name}`, driver });
  const { cups } = await privateCupsd(t, 'receipt-cupsd');
  ensureRawQueue(cups, 'Receipt', rig.loopbackPort);
  process.env.CUPS_SERVER = cups.socket;
  t.after(() => { process.env.CUPS_SERVER = rig.cups.socket; });

  assert.deepEqual(driver.getPrinters(), [{ name: 'Receipt', isDefault: false, attributes: ['RAW-ONLY'] }]);
  const printer = thermal('auto');
  printer.println('to the raw queue');
  const receipt = Buffer.from(printer.getBuffer());
  const before = lastJobSeq(rig.jobsDir);
  assert.equal(await printer.isPrinterConnected(), true);
  assert.match(await printer.execute(), /^Printed/);
  const [job] = await jobsAfter(before, { count: 1 });
  assert.ok(fs.readFileSync(job.file).equals(receipt));

  execFileSync('cupsreject', ['Receipt'], { env: cups.env() });
  await assert.rejects(printer.isPrinterConnected(), (thrown) => thrown === false);
  assert.deepEqual(driver.getPrinter('Receipt').status, ['NOT-ACCEPTING', 'NOT-AVAILABLE']);
});

test('256 concurrent calls of every kind, on every pool thread', { skip }, async () => {
  const before = lastJobSeq(rig.jobsDir);
  const bytes = (i) => Buffer.from(`concurrent job ${i}\n`);
  const calls = Array.from({ length: 256 }, (_, i) => [
    () => brindlecot.PrintBufferToPrinterAsync(bytes(i), rig.printer).then(() => 'printed'),
    () => brindlecot.GetPrintersAsync().then((list) => list.some((p) => p.name === rig.printer)),
    () => brindlecot.GetPrinterInfoAsync(rig.printer).then((info) => info.name === rig.printer),
    () => brindlecot.PrintBufferToPrinterAsync(bytes(i), rig.unknownPrinter).then(() => 'printed', (e) => e.message),
  ][i % 4]());
  const answers = await Promise.all(calls);
  const expected = (i) => [
    'printed', true, true, 'Print-Job failed: The printer or class does not exist.',
  ][i % 4];
  assert.deepEqual(answers, answers.map((_, i) => expected(i)));
  const jobs = await jobsAfter(before, { count: 64 });
  assert.deepEqual(jobs.map((job) => fs.readFileSync(job.file, 'utf8')).sort(),
    Array.from({ length: 64 }, (_, k) => bytes(4 * k).toString()).sort());
});

// libcups.so.2 as the machine's loader finds it.
function libcupsPath() {
  const line = execFileSync('ldconfig', ['-p'], { encoding: 'utf8' })
    .split('\n').find((l) => /libcups\.so\.2 .*x86-64|libcups\.so\.2 .*AArch64/.test(l));
  return line ? fs.realpathSync(line.split(' => ')[1].trim()) : null;
}

// A private mount namespace needs root (CAP_SYS_ADMIN); a container may deny it.
function mountNamespaceSkip() {
  try {
    execFileSync('unshare', ['-m', 'true'], { stdio: 'pipe' });
    return false;
  } catch (error) {
    return `no private mount namespace here: ${String(error.stderr).trim() || error.message}`;
  }
}

test('without libcups the module loads, and each call says CUPS is not available', { skip: skip || mountNamespaceSkip() }, async () => {
  const library = libcupsPath();
  assert.ok(library, 'libcups.so.2 is not installed');
  // A private mount namespace: the file reads as empty there, and only there.
  const hidden = await probe(cupsEnv(), rig.printer, {
    wrap: ['unshare', '-m', '--', 'sh', '-c', `mount --bind /dev/null "$0" && exec "$@"`, library],
  });
  assert.equal(hidden.printSync, false);
  for (const call of ['print', 'printers', 'defaultPrinter', 'info']) {
    assert.match(hidden[call].error ?? '', /^CUPS is not available: .*libcups\.so\.2/, `${call}: ${JSON.stringify(hidden[call])}`);
  }
});
