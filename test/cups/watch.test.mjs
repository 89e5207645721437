// WatchPrinters, from the package's face, against a real cupsd 2.4.2 of this
// file's own (harness/watch-cups.mjs: the job history kept, the state
// backend): a queue paused and refused and back, queues added and removed,
// a job of another process to its end, a job to a failing printer, every
// end of a burst that a watcher asks about only afterwards, the
// subscription gone after close(), and 1,000 watchers opened and closed.
// Each event is waited for; each fault is lifted only once its event has
// come.
//   node --test test/cups/watch.test.mjs   (root)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import test from 'node:test';
import { startWatchCups, STATE_BACKEND_URI, watchSuite } from '../../harness/watch-cups.mjs';

const require = createRequire(import.meta.url);
const { spawnTill } = require('../../harness/watch-till.js');
const { modulePath, skip, rigDir } = watchSuite('this file\'s cupsd');
let cups;
let brindlecot;
if (!skip) {
  cups = await startWatchCups(rigDir, 'cups');
  // Before the module's first call: libcups reads it once per thread.
  process.env.CUPS_SERVER = cups.socket;
  const { addWatch } = require('../../lib/watch');
  brindlecot = addWatch(require(modulePath));
}
test.after(() => cups?.stop());

const admin = (...argv) => execFileSync(argv[0], argv.slice(1), { env: cups.env(), encoding: 'utf8', stdio: 'pipe' });
const lpJob = (queue, content) => Number(/request id is \S+-(\d+)/.exec(
  execFileSync('lp', ['-d', queue, '-o', 'raw'], { env: cups.env(), input: content, encoding: 'utf8' }))[1]);

// A queue to the state backend whose failed job ends (cupsd's default stops
// the queue and keeps the job waiting), removed after the test.
function queue(t, name) {
  admin('lpadmin', '-p', name, '-E', '-v', STATE_BACKEND_URI, '-m', 'raw', '-o', 'printer-error-policy=abort-job');
  t.after(() => {
    try { admin('lpadmin', '-x', name); } catch { /* gone already */ }
  });
  return name;
}

// Every event of `watcher`, kept, and a wait for the next one that `match`
// takes (from `from` on).
function record(watcher) {
  const events = [];
  const waiters = [];
  for (const type of ['printer', 'job', 'added', 'removed', 'ready', 'unreachable', 'reachable']) {
    watcher.on(type, (event) => {
      events.push(event);
      for (const waiter of [...waiters]) waiter();
    });
  }
  return {
    events,
    next(match, from = 0) {
      return new Promise((resolve) => {
        const look = () => {
          const at = events.findIndex((event, i) => i >= from && match(event));
          if (at < 0) return false;
          waiters.splice(waiters.indexOf(look), 1);
          resolve(at);
          return true;
        };
        waiters.push(look);
        look();
      });
    },
  };
}

function watch(t, printers, options) {
  const watcher = brindlecot.WatchPrinters(printers, options);
  t.after(() => watcher.close());
  return { watcher, ...record(watcher) };
}

const ready = (r) => r.next((e) => e.type === 'ready');

test('a watcher is in subscription mode and leaves no subscription after close()', { skip }, async (t) => {
  const name = queue(t, 'watch-mode');
  const before = cups.subscriptions();
  const w = watch(t, [name]);
  await ready(w);
  assert.equal(w.watcher.mode, 'subscription');
  assert.equal(cups.subscriptions().length, before.length + 1);
  await w.watcher.close();
  assert.deepEqual(cups.subscriptions(), before);
});

// Each step's command, and the word its printer event carries or no longer
// carries; the event's status is what GetPrinterInfo then gives.
const steps = [
  ['cupsdisable', 'paused', true],
  ['cupsenable', 'paused', false],
  ['cupsreject', 'not-accepting', true],
  ['cupsaccept', 'not-accepting', false],
];

test('paused and not accepting, and back, each with GetPrinterInfo\'s status', { skip }, async (t) => {
  const name = queue(t, 'watch-states');
  const w = watch(t, [name]);
  let at = await ready(w);
  for (const [command, word, present] of steps) {
    admin(command, name);
    at = await w.next((e) => e.type === 'printer' && e.name === name && e.status.includes(word) === present, at);
    const info = await brindlecot.GetPrinterInfoAsync(name);
    assert.deepEqual(w.events[at].status, info.status, command);
  }
});

test('queues added and removed while every queue is watched', { skip }, async (t) => {
  const w = watch(t);
  let at = await ready(w);
  const name = queue(t, 'watch-added');
  at = await w.next((e) => e.type === 'added' && e.name === name, at);
  admin('lpadmin', '-x', name);
  await w.next((e) => e.type === 'removed' && e.name === name, at);
});

const jobEvents = (w, id) => w.events.filter((e) => e.type === 'job' && e.id === id).map((e) => e.state);

test('a job sent by lp from another process: pending, processing, completed, each once', { skip }, async (t) => {
  const name = queue(t, 'watch-job');
  const w = watch(t, [name]);
  let at = await ready(w);
  // Held back by its queue until seen waiting, by its printer (a gate)
  // until seen printing.
  admin('cupsdisable', name);
  const gate = path.join(cups.gates, name);
  const id = lpJob(name, `WAIT ${gate}\nreceipt\n`);
  at = await w.next((e) => e.type === 'job' && e.id === id && e.state === 'pending', at);
  admin('cupsenable', name);
  at = await w.next((e) => e.type === 'job' && e.id === id && e.state === 'processing', at);
  fs.writeFileSync(gate, '\n');
  at = await w.next((e) => e.type === 'job' && e.id === id && e.state === 'completed', at);
  assert.deepEqual(jobEvents(w, id).filter((s) => s !== 'held'), ['pending', 'processing', 'completed']);
  const job = await brindlecot.GetJobAsync(name, id);
  assert.equal(job.state, 'completed');
  assert.equal(w.events[at].done, true);
});

test('a job to a failing printer ends as GetJob says', { skip }, async (t) => {
  const name = queue(t, 'watch-fails');
  const w = watch(t, [name]);
  const at = await ready(w);
  const id = lpJob(name, 'FAIL\n');
  const end = await w.next((e) => e.type === 'job' && e.id === id && ['aborted', 'stopped'].includes(e.state), at);
  const job = await brindlecot.GetJobAsync(name, id);
  assert.equal(w.events[end].state, job.state);
});

// cupsd keeps a subscription's last 100 events (MaxEvents), about ten per
// job printed, and lists at most 500 jobs done with their attributes. The
// till's process is stopped, so that its first ask comes after the jobs.
const BURSTS = [
  ['past what cupsd keeps of events', 30],
  ['more than cupsd lists of jobs done', 600],
];

for (const [what, count] of BURSTS) test(`every job's end is told when the first events asked for are ${what}`, { skip, timeout: 300000 }, async (t) => {
  const name = queue(t, `watch-burst-${count}`);
  const till = spawnTill(modulePath, { settings: { server: cups.socket }, printers: [name], options: { intervalMs: 200 } });
  t.after(() => till.close());
  const ended = new Set();
  till.heard.on('job', (event) => event.done && ended.add(event.id));
  await once(till.heard, 'ready');
  till.child.kill('SIGSTOP');
  const ids = [];
  try {
    const sent = Array.from({ length: count }, (_, i) => brindlecot.SubmitJobAsync(Buffer.from(`receipt ${i}\n`), name));
    for (const { id } of await Promise.all(sent)) ids.push(id);
    while ((await brindlecot.GetPrinterInfoAsync(name)).jobs > 0) await new Promise((resolve) => setTimeout(resolve, 50));
  } finally {
    till.child.kill('SIGCONT');
  }
  // Ends are told in the order cupsd knew them: by this one's, all of them.
  const last = lpJob(name, 'the last\n');
  while (!ended.has(last)) await once(till.heard, 'job');
  assert.deepEqual(ids.filter((id) => !ended.has(id)), []);
});

test('two watchers of the same printers share one subscription', { skip }, async (t) => {
  const name = queue(t, 'watch-shared');
  const before = cups.subscriptions().length;
  const one = watch(t, [name]);
  const two = watch(t, [name]);
  await Promise.all([ready(one), ready(two)]);
  assert.equal(cups.subscriptions().length, before + 1);
});

// What the process holds that a watcher could leave behind.
const threads = () => fs.readdirSync('/proc/self/task').length;
const descriptors = () => fs.readdirSync('/proc/self/fd').length;
const isReady = (watcher) => new Promise((resolve) => watcher.once('ready', resolve));

// When a watcher is closed: while its subscription may be under way, or
// once it has told everything.
const CLOSINGS = [
  ['at once', () => {}],
  ['after the events queued meanwhile', () => new Promise((resolve) => setImmediate(resolve))],
  ['once ready', isReady],
];

test('1,000 watchers opened and closed leave no subscription, thread or descriptor', { skip, timeout: 300000 }, async (t) => {
  const one = queue(t, 'watch-many-1');
  const two = queue(t, 'watch-many-2');
  // The kinds opened in turn: named and every queue, with jobs and without.
  const kinds = [[[one], true], [[one, two], true], [null, true], [[two], false], [null, false]];
  const open = (i) => {
    const [printers, jobs] = kinds[i % kinds.length];
    return brindlecot.WatchPrinters(printers, { jobs, intervalMs: 50 });
  };
  // What the first watchers start (libcups, the worker pool) before any count.
  await Promise.all(kinds.map((_, i) => open(i)).map((watcher) => isReady(watcher).then(() => watcher.close())));
  const before = { threads: threads(), descriptors: descriptors() };
  const known = new Set(cups.subscriptions());
  // One at a time, so that each makes its own subscription; what a closed
  // one left is counted against its closing.
  const left = new Map(CLOSINGS.map(([how]) => [how, 0]));
  for (let i = 0; i < 1000; ++i) {
    const [how, closing] = CLOSINGS[i % CLOSINGS.length];
    const watcher = open(i);
    await closing(watcher);
    watcher.close();
    const now = cups.subscriptions().filter((id) => !known.has(id));
    now.forEach((id) => known.add(id));
    left.set(how, left.get(how) + now.length);
  }
  // A joined thread may stay listed while the kernel reaps it.
  while (threads() > before.threads) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(threads(), before.threads);
  assert.equal(descriptors(), before.descriptors);
  assert.equal(left.get('once ready'), 0);
  // Closed while its subscription was being made too.
  assert.deepEqual(Object.fromEntries(left), Object.fromEntries(CLOSINGS.map(([how]) => [how, 0])));
});
