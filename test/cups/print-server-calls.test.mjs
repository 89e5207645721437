// The Linux module against the rig's print server (Debian 13's cupsd behind
// the delaying relay): what each call costs in requests, credentials without
// a prompt, TLS, and bounds. What script cannot set yet (a password, a bound
// of its own) goes through the seam's own tests with a target that carries
// them (test/native/cups/print_server_test.cc, in the CUPS native build).
//   node --test test/cups/print-server-calls.test.mjs   (root; BRINDLECOT_RIG_DIR names the rig folder,
//   BRINDLECOT_CUPS_MODULE another build of the module)
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { collectJobs, lastJobSeq, prebuildPath, REPO, sleep } from '../../harness/index.mjs';
import { startPrintServer } from '../../harness/print-server.mjs';

const require = createRequire(import.meta.url);
const modulePath = process.env.BRINDLECOT_CUPS_MODULE ?? prebuildPath(`linux-${process.arch}`);
const seamTests = path.join(REPO, 'build-cups', 'cups_native_tests');
const skip = (process.getuid?.() !== 0 && 'the print server runs chrooted, which needs root')
  || (!fs.existsSync(modulePath) && `${modulePath} is missing: npm run build:linux-${process.arch}`);
const rigDir = process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-print-server');
let server;
const brindlecot = skip ? null : require(modulePath);

// libcups reads CUPS_SERVER and CUPS_ENCRYPTION at each call of the module.
function useServer(s, { encryption } = {}) {
  process.env.CUPS_SERVER = s.server();
  if (encryption) process.env.CUPS_ENCRYPTION = encryption;
  else delete process.env.CUPS_ENCRYPTION;
  delete process.env.CUPS_USER;
}

before(async () => {
  if (skip) return;
  server = await startPrintServer(path.join(rigDir, 'calls'));
  useServer(server);
});
after(() => server?.close());

const unique = (label) => Buffer.concat([Buffer.from(`${label} `), crypto.randomBytes(16), Buffer.from('\n')]);

// The operations cupsd logged while `call` ran, and what it gave.
async function logged(call) {
  const mark = server.mark();
  let outcome;
  try {
    outcome = { value: await call() };
  } catch (error) {
    outcome = { error };
  }
  return { ...outcome, operations: (await server.requests(mark)).map((r) => r.operation) };
}

test('each call costs the requests the protocol needs, and no more', { skip }, async () => {
  const q = server.queues.class;
  const { id } = await brindlecot.SubmitJobAsync(unique('counted'), q);
  await brindlecot.WaitForJobAsync(q, id, { timeoutMs: 20000, intervalMs: 50 });
  const table = [
    ['PrintBufferToPrinterAsync', () => brindlecot.PrintBufferToPrinterAsync(unique('p'), q), ['Print-Job']],
    ['PrintBufferToPrinter', () => brindlecot.PrintBufferToPrinter(unique('p'), q), ['Print-Job']],
    ['SubmitJobAsync', () => brindlecot.SubmitJobAsync(unique('s'), q), ['Print-Job']],
    ['SubmitJobAsync, no such printer', () => brindlecot.SubmitJobAsync(unique('s'), 'brindlecot-none'), ['Print-Job']],
    ['GetJobAsync, a job that ended', () => brindlecot.GetJobAsync(q, id), ['Get-Job-Attributes']],
    ['GetJobAsync, a job it does not have', () => brindlecot.GetJobAsync(q, 999999), ['Get-Job-Attributes', 'Get-Printer-Attributes']],
    ['GetJobAsync, no such printer', () => brindlecot.GetJobAsync('brindlecot-none', 1), ['Get-Job-Attributes', 'Get-Printer-Attributes']],
    ['GetJobsAsync', () => brindlecot.GetJobsAsync(q), ['Get-Jobs']],
    ['CancelJobAsync, a job that ended', () => brindlecot.CancelJobAsync(q, id), ['Get-Job-Attributes', 'Cancel-Job']],
    ['GetPrinterInfoAsync', () => brindlecot.GetPrinterInfoAsync(q), ['Get-Printer-Attributes']],
    ['GetPrinterInfoAsync, no such printer', () => brindlecot.GetPrinterInfoAsync('brindlecot-none'), ['Get-Printer-Attributes']],
    ['GetPrintersAsync', () => brindlecot.GetPrintersAsync(), ['CUPS-Get-Printers']],
    ['GetDefaultPrinterAsync', () => brindlecot.GetDefaultPrinterAsync(), ['CUPS-Get-Default']],
  ];
  for (const [what, call, expected] of table) {
    const { operations } = await logged(call);
    assert.deepEqual(operations, expected, what);
  }
  // A job that waits costs one request too: what it says of its printer is
  // its own.
  admin('cupsdisable', q);
  try {
    const waiting = await brindlecot.SubmitJobAsync(unique('waits'), q);
    for (const [what, call] of [
      ['GetJobAsync, a job that waits', () => brindlecot.GetJobAsync(q, waiting.id)],
      ['GetJobsAsync, a job that waits', () => brindlecot.GetJobsAsync(q)],
    ]) {
      const { operations } = await logged(call);
      assert.equal(operations.length, 1, `${what}: ${operations}`);
    }
    assert.equal(await brindlecot.CancelJobAsync(q, waiting.id), true);
  } finally {
    admin('cupsenable', q);
  }
});

test('a job is one request with its name, arrives whole, and the refusals keep their words', { skip }, async () => {
  const bytes = unique('whole');
  const seq = lastJobSeq(server.jobsDir);
  const { id, documentName } = await brindlecot.SubmitJobAsync(bytes, server.queues.class, { documentName: 'till 7 receipt' });
  assert.equal(documentName, 'till 7 receipt');
  const job = await brindlecot.GetJobAsync(server.queues.class, id);
  assert.equal(job.documentName, 'till 7 receipt');
  const [arrived] = await collectJobs(server.jobsDir, seq, { count: 1 });
  assert.ok(fs.readFileSync(arrived.file).equals(bytes));
  await assert.rejects(brindlecot.SubmitJobAsync(bytes, 'brindlecot-none'),
    { code: 'ERR_PRINTER_NOT_FOUND', message: 'Print-Job failed: The printer or class does not exist.' });
  await assert.rejects(brindlecot.PrintBufferToPrinterAsync(bytes, 'brindlecot-none'),
    (error) => error.code === undefined && error.message === 'Print-Job failed: The printer or class does not exist.');
});

// A program on a terminal, as a till's app started from a shell: libcups
// would ask there for a password and wait. Whatever is typed stays unread by
// the module, and the call fails at once, naming the user and the server.
test('a server that asks for a password: ERR_AUTH_REQUIRED on a terminal, nothing printed to it or read from it', { skip }, async () => {
  const script = `
    const brindlecot = require(${JSON.stringify(modulePath)});
    const report = (what, p) => p.then(() => ({ what, ok: true }), (e) => ({ what, code: e.code, message: e.message }));
    Promise.all([
      report('SubmitJobAsync', brindlecot.SubmitJobAsync(Buffer.from('x'), ${JSON.stringify(server.queues.auth)})),
      report('GetPrinterInfoAsync', brindlecot.GetPrinterInfoAsync(${JSON.stringify(server.queues.auth)})),
      report('GetJobsAsync', brindlecot.GetJobsAsync(${JSON.stringify(server.queues.auth)})),
    ]).then((results) => {
      console.log('RESULTS ' + JSON.stringify({ tty: process.stdin.isTTY, results }));
      let typed = '';
      process.stdin.setEncoding('utf8');
      process.stdin.on('data', (chunk) => {
        typed += chunk;
        if (typed.includes('\\n')) { console.log('TYPED ' + JSON.stringify(typed.trim())); process.exit(0); }
      });
    });`;
  const file = path.join(server.dir, 'on-a-terminal.cjs');
  fs.writeFileSync(file, script);
  // Under scripts/test-asan.sh the module's node needs the sanitizer runtime.
  const preload = process.env.BRINDLECOT_NODE_PRELOAD ? `env LD_PRELOAD=${process.env.BRINDLECOT_NODE_PRELOAD} ` : '';
  const child = spawn('script', ['-qec', `${preload}${process.execPath} ${file}`, '/dev/null'],
    { env: server.env(), stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  // Typed before any call asks: the first reader of the terminal takes it.
  child.stdin.write('typed-at-the-till\n');
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0, out);
  assert.doesNotMatch(out, /password for/i);
  const { tty, results } = JSON.parse(/RESULTS (.*)/.exec(out)[1]);
  assert.equal(tty, true);
  for (const result of results) {
    assert.equal(result.code, 'ERR_AUTH_REQUIRED', JSON.stringify(result));
    assert.match(result.message, new RegExp(`^[\\w-]+ failed: the CUPS server ${server.server()} asks for the password of \\S+$`));
  }
  assert.equal(JSON.parse(/TYPED (.*)/.exec(out)[1]), 'typed-at-the-till');
});

// Over cupsd's own socket libcups proves who the caller is without asking
// anyone (the peer's credentials): the queue that wants a password serves.
test('over the local socket the queue that asks for a password serves without one', { skip }, async (t) => {
  process.env.CUPS_SERVER = server.socket;
  t.after(() => useServer(server));
  const q = server.queues.auth;
  const { operations, value, error } = await logged(() => brindlecot.SubmitJobAsync(unique('local'), q));
  assert.ok(value?.id, error?.message);
  // Asked once, then sent again with the local credentials.
  assert.deepEqual(operations, ['Print-Job', 'Print-Job']);
  assert.equal((await brindlecot.GetPrinterInfoAsync(q)).name, q);
});

test('encryption required: TLS to the self-signed server works; a server without TLS fails with its code', { skip }, async (t) => {
  // Started first: its own tools must not inherit the choice.
  const plain = await startPrintServer(path.join(rigDir, 'calls-no-tls'), { tls: false });
  t.after(() => plain.close());
  useServer(server, { encryption: 'Required' });
  t.after(() => useServer(server));
  const bytes = unique('over TLS');
  const seq = lastJobSeq(server.jobsDir);
  await brindlecot.SubmitJobAsync(bytes, server.queues.class);
  const [arrived] = await collectJobs(server.jobsDir, seq, { count: 1 });
  assert.ok(fs.readFileSync(arrived.file).equals(bytes));
  assert.equal((await brindlecot.GetPrinterInfoAsync(server.queues.class)).name, server.queues.class);

  useServer(plain, { encryption: 'Required' });
  const refused = { code: 'ERR_ENCRYPTION_UNAVAILABLE', message: /^[\w-]+ failed: encryption is required, and the CUPS server \S+ does not offer it \(.+\)$/ };
  for (const call of [() => brindlecot.SubmitJobAsync(bytes, plain.queues.class), () => brindlecot.GetJobAsync(plain.queues.class, 1),
    () => brindlecot.GetJobsAsync(plain.queues.class), () => brindlecot.CancelJobAsync(plain.queues.class, 1),
    () => brindlecot.GetPrinterInfoAsync(plain.queues.class), () => brindlecot.GetPrintersAsync()]) {
    await assert.rejects(call(), refused);
  }
  assert.equal(brindlecot.PrintBufferToPrinter(bytes, plain.queues.class), false);
  useServer(plain);
  await brindlecot.SubmitJobAsync(bytes, plain.queues.class);
});

// cupsd's own tools, over its socket as root.
const adminEnv = () => ({ ...process.env, CUPS_SERVER: server.socket, HOME: server.home });
const admin = (cmd, ...args) => assert.equal(spawnSync(cmd, args, { env: adminEnv() }).status, 0, `${cmd} ${args}`);

// The seam's own tests with a password and a bound, under each fault.
const seamSkip = skip || (!fs.existsSync(seamTests) && `${seamTests} is missing: build the CUPS native build (scripts/test.sh)`);
function runSeam(s, fault, extra = {}) {
  const env = {
    ...process.env, HOME: s.home, BRINDLECOT_PS_SERVER: '127.0.0.1', BRINDLECOT_PS_PORT: String(s.relayPort),
    BRINDLECOT_PS_USER: s.user, BRINDLECOT_PS_PASSWORD: s.password, BRINDLECOT_PS_QUEUE: s.queues.class,
    BRINDLECOT_PS_AUTH_QUEUE: s.queues.auth, BRINDLECOT_PS_FAULT: fault, BRINDLECOT_PS_TIMEOUT_MS: '2000', ...extra,
  };
  delete env.CUPS_SERVER;
  return new Promise((resolve) => {
    const child = spawn(seamTests, ['--gtest_filter=PrintServerTest.*'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (out += chunk));
    child.on('close', (code) => resolve({ code, out }));
  });
}
const seamPassed = ({ code, out }) => assert.equal(code, 0, out);

// Stalls of 1.2 s, under the bound of 2 s, with 0.1 s of flow between them,
// until stopped.
function stallsAgainAndAgain(s) {
  let holding = true;
  const stalls = (async () => {
    while (holding) {
      await s.link.hold(1200);
      await sleep(1300);
    }
  })();
  return async () => {
    holding = false;
    await stalls;
    await s.link.resume();
  };
}

// The seam's tests under each fault: `fault` names the tests that run
// (BRINDLECOT_PS_FAULT), `start` sets the fault up and gives what `end`
// needs to lift it (and the server, when it is one of its own), `end` lifts
// it once the tests have ended, whatever they said, and `after` looks at
// what the fault left.
const SEAM_CASES = [
  {
    name: 'the seam with a password: every call through the queue that asks; none or a wrong one fails with its code',
    fault: '',
    // The class holds its jobs, so that there is one to cancel.
    start: () => admin('cupsdisable', server.queues.class),
    end: () => admin('cupsenable', server.queues.class),
  },
  {
    name: 'the seam against a server without TLS, encryption required',
    fault: 'no-tls',
    start: async () => {
      const plain = await startPrintServer(path.join(rigDir, 'calls-no-tls'), { tls: false });
      return { server: plain, end: () => plain.close() };
    },
  },
  {
    name: 'every call against a stopped cupsd ends by its bound with ERR_TIMEOUT',
    fault: 'stopped',
    start: () => server.sigstop(),
    end: () => server.sigcont(),
  },
  {
    name: 'every call over a link that drops everything ends by its bound with ERR_TIMEOUT',
    fault: 'dropped',
    start: () => server.link.drop(Infinity),
    end: () => server.link.resume(),
  },
  {
    name: 'a job that keeps moving over a link that stalls again and again is not cut',
    fault: 'holding',
    start: () => ({ end: stallsAgainAndAgain(server) }),
  },
  {
    // The seam's test stops cupsd itself once the upload is under way.
    name: 'cupsd stopped in the middle of an upload: the upload ends by its bound',
    fault: 'stop-mid-upload',
    env: () => ({ BRINDLECOT_PS_CUPSD_PID: String(server.cupsdPid()), BRINDLECOT_PS_SPOOL: path.join(server.dir, 'spool') }),
    end: () => server.sigcont(),
    after: async () => {
      // Nothing of the cut job is left: cupsd answers again, with no job held.
      const jobs = await brindlecot.GetJobsAsync(server.queues.class);
      assert.deepEqual(jobs.filter((job) => job.state === 'held'), []);
    },
  },
];

for (const { name, fault, start, end, env, after: then } of SEAM_CASES) {
  test(name, { skip: seamSkip }, async () => {
    const started = (await start?.()) ?? {};
    let result;
    try {
      result = await runSeam(started.server ?? server, fault, env?.());
    } finally {
      await (started.end ?? end)?.();
    }
    seamPassed(result);
    await then?.();
  });
}

// Settings of the caller's own: a server, an account and a bound.
const spoolerSkip = () => skip || (typeof brindlecot?.Spooler !== 'function' && 'this module has no Spooler yet');

test('with credentials: print, submit, query, wait and cancel, through the queue that asks and over TCP', { skip: spoolerSkip() }, async (t) => {
  const { Spooler } = brindlecot;
  const till = new Spooler({ server: server.server(), user: server.user, password: server.password, timeoutMs: 20000 });
  const q = server.queues.auth;
  assert.equal(await till.PrintBufferToPrinterAsync(unique('with a password'), q), undefined);
  assert.equal(till.PrintBufferToPrinter(unique('with a password'), q), true);
  const { id } = await till.SubmitJobAsync(unique('with a password'), q);
  assert.equal((await till.GetJobAsync(q, id)).id, id);
  assert.ok(Array.isArray(await till.GetJobsAsync(q)));
  assert.equal((await till.WaitForJobAsync(q, id, { timeoutMs: 20000, intervalMs: 50 })).state, 'completed');
  assert.equal((await till.GetPrinterInfoAsync(q)).name, q);

  // Cancel-Job of another user's job asks for a password (cupsd's default
  // policy: the owner or the system); the owner's own needs none from here.
  admin('cupsdisable', server.queues.class);
  t.after(() => admin('cupsenable', server.queues.class));
  const anonymous = new Spooler({ server: server.server(), user: server.user, timeoutMs: 20000 });
  const held = await anonymous.SubmitJobAsync(unique('to cancel'), server.queues.class);
  const stranger = new Spooler({ server: server.server(), user: 'another-till', timeoutMs: 20000 });
  await assert.rejects(stranger.CancelJobAsync(server.queues.class, held.id), {
    code: 'ERR_AUTH_REQUIRED', message: `Cancel-Job failed: the CUPS server ${server.server()} asks for the password of another-till`,
  });
  assert.equal(await till.CancelJobAsync(server.queues.class, held.id), true);

  const wrong = new Spooler({ server: server.server(), user: server.user, password: 'not-the-password-77', timeoutMs: 20000 });
  await assert.rejects(wrong.SubmitJobAsync(unique('refused'), q), (error) => error.code === 'ERR_ACCESS_DENIED'
    && !error.message.includes('not-the-password-77'));
  await assert.rejects(anonymous.SubmitJobAsync(unique('refused'), q), { code: 'ERR_AUTH_REQUIRED' });
});

// Each call against a cupsd stopped meanwhile ends by its own bound: the job
// functions with ERR_TIMEOUT, the print functions with their usual results.
test('with a bound: every function against a stopped cupsd, and over a link that drops everything, ends by its bound', { skip: spoolerSkip() }, async (t) => {
  const bound = 1500;
  const till = new brindlecot.Spooler({ server: server.server(), timeoutMs: bound });
  const q = server.queues.class;
  const { id } = await till.SubmitJobAsync(unique('before the fault'), q);
  const calls = {
    PrintBufferToPrinterAsync: () => till.PrintBufferToPrinterAsync(unique('p'), q),
    SubmitJobAsync: () => till.SubmitJobAsync(unique('s'), q),
    GetJobAsync: () => till.GetJobAsync(q, id),
    GetJobsAsync: () => till.GetJobsAsync(q),
    CancelJobAsync: () => till.CancelJobAsync(q, id),
    WaitForJobAsync: () => till.WaitForJobAsync(q, id + 1000, { timeoutMs: bound, intervalMs: 50 }),
    GetPrinterInfoAsync: () => till.GetPrinterInfoAsync(q),
    GetPrintersAsync: () => till.GetPrintersAsync(),
    GetDefaultPrinterAsync: () => till.GetDefaultPrinterAsync(),
  };
  const faults = {
    stopped: { start: () => server.sigstop(), end: () => server.sigcont() },
    dropped: { start: () => server.link.drop(Infinity), end: () => server.link.resume() },
  };
  for (const [fault, { start, end }] of Object.entries(faults)) {
    await start();
    try {
      const ended = await Promise.all(Object.entries(calls).map(async ([name, call]) => {
        const began = performance.now();
        const outcome = await call().then((value) => ({ value }), (error) => ({ error }));
        return { name, took: performance.now() - began, ...outcome };
      }));
      for (const { name, took, error } of ended) {
        const what = `${name} ${fault}: ${error?.code} ${error?.message}`;
        assert.ok(error, what);
        if (name === 'PrintBufferToPrinterAsync') assert.equal(error.code, undefined, what);
        else assert.equal(error.code, 'ERR_TIMEOUT', what);
        // It waited its bound (less a timer's millisecond of rounding), and
        // it ended while the fault lasted: the fault ends only after them all.
        assert.ok(took >= bound - 1, `${what}: took ${took} ms`);
      }
      const began = performance.now();
      assert.equal(till.PrintBufferToPrinter(unique('sync'), q), false);
      assert.ok(performance.now() - began >= bound - 1);
    } finally {
      await end();
    }
  }
});

// cupsd gone while the relay, as a proxy or a tunnel would, still takes the
// connection and then resets it: the server is not there, whatever the
// encryption asked for (a TLS upgrade that the reset cut is no server
// without TLS).
test('cupsd gone behind the link: every call fails with ERR_SPOOLER_UNAVAILABLE, encryption required or not', { skip: spoolerSkip() }, async () => {
  const q = server.queues.class;
  const lost = new RegExp(`^[\\w-]+ failed: the connection to the CUPS server ${server.server()} was lost\\b`);
  await server.stopCupsd();
  try {
    for (const encryption of ['if-requested', 'required']) {
      const till = new brindlecot.Spooler({ server: server.server(), encryption, timeoutMs: 5000 });
      for (const [name, call] of Object.entries({
        SubmitJobAsync: () => till.SubmitJobAsync(unique('s'), q),
        GetJobsAsync: () => till.GetJobsAsync(q),
        GetPrinterInfoAsync: () => till.GetPrinterInfoAsync(q),
        GetPrintersAsync: () => till.GetPrintersAsync(),
      })) {
        await assert.rejects(call(), (error) => {
          assert.equal(error.code, 'ERR_SPOOLER_UNAVAILABLE', `${name} ${encryption}: ${error.message}`);
          assert.match(error.message, lost, `${name} ${encryption}`);
          return true;
        });
      }
    }
  } finally {
    await server.startCupsd();
  }
});
