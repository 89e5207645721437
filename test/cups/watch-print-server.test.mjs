// WatchPrinters as a till sees the rig's print server (Debian 13's cupsd
// 2.4.10 behind the delaying relay, harness/print-server.mjs): through a
// Spooler with the relay's address, TLS required and the till account's
// password. The queues' states as its GetPrinterInfo gives them, a queue
// added and removed, another process's job in each state once, a restart, a stopped server and a 10 s
// cut of the link (a job completing during it), credentials refused, and no
// subscription left after close(). The server is steered over its own
// socket, past the relay, as root.
//   node --test test/cups/watch-print-server.test.mjs   (root; BRINDLECOT_RIG_DIR names the rig folder)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { sleep } from '../../harness/index.mjs';
import { printServerOf, startPrintServer } from '../../harness/print-server.mjs';
import { socketUri, subscriptionIds, watchSuite } from '../../harness/watch-cups.mjs';

const require = createRequire(import.meta.url);
const { printerNow, recordEvents } = require('../../harness/watch-events.js');
const { modulePath, skip, rigDir } = watchSuite('the print server runs chrooted, which');

const INTERVAL_MS = 100;
const TIMEOUT_MS = 2000;

let server;
let brindlecot;
let till; // the Spooler a till would make
let direct; // the same server over its socket, past the relay
let loopbackDevice;
if (!skip) {
  // libcups keeps what it learns of the server's certificate under HOME; the
  // rig's cache stays where it was.
  process.env.XDG_CACHE_HOME ??= path.join(os.homedir(), '.cache');
  server = await startPrintServer(rigDir);
  process.env.HOME = server.home;
  const { addWatch } = require('../../lib/watch');
  brindlecot = addWatch(require(modulePath));
  till = new brindlecot.Spooler({ server: server.server(), encryption: 'required', user: server.user, password: server.password });
  direct = new brindlecot.Spooler({ server: server.socket, user: 'root' });
  const { loopbackPort } = JSON.parse(fs.readFileSync(printServerOf(rigDir).stateFile, 'utf8'));
  loopbackDevice = `socket://127.0.0.1:${loopbackPort}`;
}
test.after(() => server?.close());

const adminEnv = () => ({ ...process.env, CUPS_SERVER: server.socket, HOME: server.home });
const admin = (...argv) => execFileSync(argv[0], argv.slice(1), { env: adminEnv(), encoding: 'utf8', stdio: 'pipe' });
const subscriptions = () => subscriptionIds(socketUri(server.socket), { env: adminEnv() });
const lpJob = (queue, content) => Number(/request id is \S+-(\d+)/.exec(
  execFileSync('lp', ['-d', queue, '-o', 'raw'], { env: adminEnv(), input: content, encoding: 'utf8' }))[1]);

// A queue of the test's own, removed with its jobs after it.
function queue(t, name, device = loopbackDevice) {
  admin('lpadmin', '-p', name, '-E', '-v', device, '-o', 'printer-error-policy=abort-job');
  t.after(() => {
    try {
      admin('cancel', '-a', name);
      admin('lpadmin', '-x', name);
    } catch { /* gone already */ }
  });
  return name;
}

// An AppSocket printer that holds each job's connection open, so that the
// job stays processing, until release() closes it; `arrived` resolves at
// the first job's first bytes.
async function gatePrinter(t) {
  const held = [];
  let arrive;
  const arrived = new Promise((resolve) => (arrive = resolve));
  const printer = net.createServer((socket) => {
    held.push(socket);
    socket.once('data', () => arrive());
    socket.on('error', () => {});
    socket.resume();
  });
  await new Promise((resolve) => printer.listen(0, '127.0.0.1', resolve));
  const release = () => held.splice(0).forEach((socket) => socket.end());
  t.after(() => {
    release();
    printer.close();
  });
  return { device: `socket://127.0.0.1:${printer.address().port}`, arrived, release };
}

function watch(t, printers, { spooler = till, ...options } = {}) {
  const watcher = spooler.WatchPrinters(printers, { intervalMs: INTERVAL_MS, timeoutMs: TIMEOUT_MS, ...options });
  t.after(() => watcher.close());
  return { watcher, ...recordEvents(watcher) };
}

// Until the watcher has asked for events `count` times since `mark`: an
// outage then meets it between two asks, as it mostly meets a till's.
async function asked(mark, count) {
  const asks = async () => (await server.requests(mark, server.mark())).filter((r) => r.operation === 'Get-Notifications');
  while ((await asks()).length < count) await sleep(INTERVAL_MS);
}

const isJob = (id, state) => (e) => e.type === 'job' && e.id === id && (state === undefined || e.state === state);
const isPrinter = (name, word, present) => (e) => e.type === 'printer' && e.name === name && e.status.includes(word) === present;
const statesOf = (w, id) => w.events.filter(isJob(id)).map((e) => e.state).filter((s) => s !== 'held');

test('through a Spooler over TLS with credentials: paused and not accepting and back as its GetPrinterInfo says, no subscription after close()', { skip }, async (t) => {
  const name = queue(t, 'watch-ps-states');
  const before = subscriptions();
  const w = watch(t, [name]);
  await w.next((e) => e.type === 'ready');
  assert.equal(w.watcher.mode, 'subscription');
  assert.equal(subscriptions().length, before.length + 1);
  for (const [command, word, present] of [
    ['cupsdisable', 'paused', true],
    ['cupsenable', 'paused', false],
    ['cupsreject', 'not-accepting', true],
    ['cupsaccept', 'not-accepting', false],
  ]) {
    admin(command, name);
    // cupsd's event may come before the queue's message is set (cupsreject's
    // "Rejecting Jobs"): the state read after it follows.
    const first = await w.next(isPrinter(name, word, present));
    const now = printerNow(till, name);
    if (!isDeepStrictEqual(first, now)) await w.next((e) => isDeepStrictEqual(e, now));
    const told = w.events.slice(w.events.indexOf(first)).filter((e) => e.type === 'printer');
    assert.ok(told.every(isPrinter(name, word, present)), `${command}: ${JSON.stringify(told)}`);
  }
  w.watcher.close();
  assert.deepEqual(subscriptions(), before);
});

test('a queue added and removed while every queue is watched: added, its state, removed', { skip }, async (t) => {
  const w = watch(t, null, { jobs: false });
  await w.next((e) => e.type === 'ready');
  const name = queue(t, 'watch-ps-added');
  await w.next((e) => e.type === 'added' && e.name === name);
  // lpadmin makes it, then enables it: the state it has now is told.
  const now = printerNow(till, name);
  await w.next((e) => isDeepStrictEqual(e, now));
  admin('lpadmin', '-x', name);
  await w.next((e) => e.type === 'removed' && e.name === name);
});

test('a job sent by lp from another process: pending, processing, completed, each once and as GetJob says', { skip }, async (t) => {
  const printer = await gatePrinter(t);
  const name = queue(t, 'watch-ps-job', printer.device);
  const w = watch(t, [name]);
  await w.next((e) => e.type === 'ready');
  // Held back by its queue until seen waiting, by its printer until seen
  // printing.
  admin('cupsdisable', name);
  const id = lpJob(name, 'receipt\n');
  await w.next(isJob(id, 'pending'));
  admin('cupsenable', name);
  await w.next(isJob(id, 'processing'));
  await printer.arrived;
  printer.release();
  const end = await w.next(isJob(id, 'completed'));
  assert.deepEqual(statesOf(w, id), ['pending', 'processing', 'completed']);
  const job = await till.GetJobAsync(name, id);
  assert.deepEqual(end, { type: 'job', ...job });
});

// Each outage: how it begins, what happens while the watcher is told of
// it, how it ends, and the code a till is told. The restart lasts until
// the watcher has tried again; the cut (every byte swallowed for 10 s)
// ends by itself, a job waiting at its start completes during it, and
// another is sent and completes before cupsd restarts, still in the cut.
const outages = [
  {
    label: 'restart', what: 'a restart of cupsd', code: 'ERR_SPOOLER_UNAVAILABLE',
    begin: () => server.stopCupsd(),
    async during() {
      const { connections } = await server.link.counters();
      while ((await server.link.counters()).connections === connections) await sleep(INTERVAL_MS);
    },
    end: () => server.startCupsd(),
  },
  {
    label: 'sigstop', what: 'cupsd stopped by SIGSTOP', code: 'ERR_TIMEOUT', bounded: true,
    begin: () => server.sigstop(), end: () => server.sigcont(),
  },
  {
    label: 'cut', what: 'a 10 s cut of the link', code: 'ERR_TIMEOUT', bounded: true, jobEnds: true,
    begin: () => server.link.drop(10000),
    async during({ name, id }) {
      admin('cupsenable', name);
      const ended = await direct.WaitForJobAsync(name, id, { timeoutMs: 8000, intervalMs: 50 });
      assert.equal(ended.state, 'completed');
      // And one the watcher never saw, whose events a restart of cupsd
      // then drops: sent and ended during the cut.
      const unseen = lpJob(name, 'sent and ended during the cut\n');
      const its = await direct.WaitForJobAsync(name, unseen, { timeoutMs: 8000, intervalMs: 50 });
      assert.equal(its.state, 'completed');
      assert.equal((await server.link.counters()).dropping, true, 'the jobs ended during the cut');
      await server.restart();
      assert.equal((await server.link.counters()).dropping, true, 'cupsd restarted during the cut');
      return { unseen };
    },
    end: () => {},
  },
];

for (const { label, what, code, bounded, jobEnds, begin, during, end } of outages) {
  test(`${what}: unreachable with ${code}, then reachable, the events go on, no subscription after close()`, { skip }, async (t) => {
    const name = queue(t, `watch-ps-${label}`);
    const before = subscriptions();
    const w = watch(t, [name]);
    await w.next((e) => e.type === 'ready');
    let id;
    if (jobEnds) {
      admin('cupsdisable', name);
      id = lpJob(name, 'ends during the cut\n');
      await w.next(isJob(id, 'pending'));
    }
    await asked(server.mark(), 3);
    const began = Date.now();
    await begin();
    let trouble;
    let took;
    let unseen;
    try {
      trouble = await w.next((e) => e.type === 'unreachable');
      took = Date.now() - began;
      ({ unseen } = (await during?.({ name, id })) ?? {});
    } finally {
      // The fault is lifted only once the watcher has told it.
      await end();
    }
    await w.next((e) => e.type === 'reachable');
    // Once, and again only with another code.
    const told = w.events.slice(w.events.indexOf(trouble)).filter((e) => e.type === 'unreachable');
    assert.ok(told.every((e, i) => i === 0 || e.code !== told[i - 1].code), told.map((e) => e.code).join());
    if (bounded) {
      assert.equal(trouble.code, code, trouble.message);
      assert.match(trouble.message, new RegExp(`did not answer within ${TIMEOUT_MS} ms`));
      assert.ok(took < INTERVAL_MS + 2 * TIMEOUT_MS, `told after ${took} ms`);
    } else {
      assert.deepEqual(told.map((e) => e.code), [code], told.map((e) => e.message).join('; '));
    }
    if (jobEnds) {
      // Its end is told after the outage, once.
      const back = w.events.findIndex((e) => e.type === 'reachable');
      await w.next(isJob(id, 'completed'));
      assert.ok(w.events.findIndex(isJob(id, 'completed')) > back);
      assert.deepEqual(statesOf(w, id), ['pending', 'completed']);
      await w.next(isJob(unseen, 'completed'));
      assert.ok(w.events.findIndex(isJob(unseen, 'completed')) > back);
      assert.deepEqual(statesOf(w, unseen), ['completed']);
    }
    admin('cupsreject', name);
    await w.next(isPrinter(name, 'not-accepting', true));
    w.watcher.close();
    assert.deepEqual(subscriptions(), before);
  });
}

// The queue whose policy asks everyone for a valid account, printer queries
// included; PAM takes its time over a wrong password.
test('credentials refused: unreachable with ERR_AUTH_REQUIRED or ERR_ACCESS_DENIED, the password never told', { skip, timeout: 120000 }, async (t) => {
  const name = server.queues.auth;
  const before = subscriptions();
  const cases = [
    ['the right password', server.password, null],
    ['no password', undefined, 'ERR_AUTH_REQUIRED'],
    ['a wrong password', 'not-the-password-5d1e', 'ERR_ACCESS_DENIED'],
  ];
  for (const [what, password, code] of cases) {
    const spooler = new brindlecot.Spooler({ server: server.server(), encryption: 'required', user: server.user, password });
    const w = watch(t, [name], { spooler, timeoutMs: 30000 });
    const first = await w.next((e) => e.type === 'ready' || e.type === 'unreachable');
    if (!code) {
      assert.equal(first.type, 'ready', what);
      assert.deepEqual(w.events.map((e) => e.type), ['printer', 'ready']);
    } else {
      assert.deepEqual([first.type, first.code], ['unreachable', code], `${what}: ${first.message}`);
      assert.match(first.message, new RegExp(server.user));
      assert.ok(!first.message.includes(password ?? server.password), first.message);
      assert.equal(w.events.filter((e) => e.type === 'ready').length, 0);
    }
    w.watcher.close();
  }
  // Refused reads are an answer: close() cancels what the watch made.
  assert.deepEqual(subscriptions(), before);
});
