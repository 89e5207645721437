// WatchPrinters against a cupsd 2.4.2 that allows two subscriptions
// (MaxSubscriptions 2, harness/watch-cups.mjs), watched by three tills,
// each a process of its own (harness/watch-till.js) with a Spooler of the
// server's socket: the first two subscribe, the third is refused and says
// 'polling', and all three tell the same events. Each change is made only
// once every till has told the one before it.
//   node --test test/cups/watch-limit.test.mjs   (root)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import test from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { startWatchCups, STATE_BACKEND_URI, watchSuite } from '../../harness/watch-cups.mjs';

const require = createRequire(import.meta.url);
const { printerNow, recordEvents } = require('../../harness/watch-events.js');
const { spawnTill } = require('../../harness/watch-till.js');
const { modulePath, skip, rigDir } = watchSuite('this file\'s cupsd');
let cups;
let brindlecot;
if (!skip) {
  cups = await startWatchCups(rigDir, 'limit', { extraConfig: 'MaxSubscriptions 2\n' });
  const { addWatch } = require('../../lib/watch');
  brindlecot = new (addWatch(require(modulePath)).Spooler)({ server: cups.socket });
}
test.after(() => cups?.stop());

const admin = (...argv) => execFileSync(argv[0], argv.slice(1), { env: cups.env(), encoding: 'utf8', stdio: 'pipe' });
const lpJob = (queue, content) => Number(/request id is \S+-(\d+)/.exec(
  execFileSync('lp', ['-d', queue, '-o', 'raw'], { env: cups.env(), input: content, encoding: 'utf8' }))[1]);

// What a change is told as, in the words the test steers; a state that
// came and went between two polls (a queue idle for a moment before it
// prints) is not among them.
const STEERED = ['paused', 'not-accepting'];
const steered = (events) => events.filter((e) => e.type === 'printer')
  .map((e) => e.status.filter((word) => STEERED.includes(word)).join(','))
  .filter((words, i, all) => i === 0 || words !== all[i - 1]);
const jobStates = (events, id) => events.filter((e) => e.type === 'job' && e.id === id).map((e) => e.state)
  .filter((state) => state !== 'held');

// Resolves once the last printer event of `till` is `now`.
const settled = (till, now) => new Promise((resolve) => {
  const check = () => isDeepStrictEqual(till.events.findLast((e) => e.type === 'printer'), now);
  if (check()) return resolve();
  const look = () => {
    if (!check()) return;
    till.heard.off('printer', look);
    resolve();
  };
  return till.heard.on('printer', look);
});

test('three tills, two subscriptions allowed: the third polls and tells the same events, and none is left', { skip, timeout: 120000 }, async (t) => {
  const name = 'watch-limit';
  admin('lpadmin', '-p', name, '-E', '-v', STATE_BACKEND_URI, '-m', 'raw', '-o', 'printer-error-policy=abort-job');
  t.after(() => admin('lpadmin', '-x', name));
  const tills = [];
  t.after(() => Promise.all(tills.map((till) => till.close())));
  // One after the other, so that the third is the one refused.
  for (let i = 0; i < 3; ++i) {
    const till = spawnTill(modulePath, { settings: { server: cups.socket }, printers: [name], options: { intervalMs: 100 } });
    tills.push(Object.assign(till, recordEvents(till.heard)));
    await till.next((e) => e.type === 'ready');
  }
  // The third holds none: what it tells, it polled for.
  assert.equal(cups.subscriptions().length, 2);
  const modes = tills.map((till) => till.mode);
  assert.deepEqual(modes, ['subscription', 'subscription', 'polling']);

  const has = (word, present) => (e) => e.type === 'printer' && e.status.includes(word) === present;
  const job = (id, state) => (e) => e.type === 'job' && e.id === id && e.state === state;
  const gate = path.join(cups.gates, name);
  let id;
  for (const [step, told] of [
    [() => admin('cupsreject', name), () => has('not-accepting', true)],
    [() => admin('cupsaccept', name), () => has('not-accepting', false)],
    [() => admin('cupsdisable', name), () => has('paused', true)],
    // Held back by its queue until told waiting, by its printer until told printing.
    [() => (id = lpJob(name, `WAIT ${gate}\nreceipt\n`)), () => job(id, 'pending')],
    [() => admin('cupsenable', name), () => job(id, 'processing')],
    [() => fs.writeFileSync(gate, '\n'), () => job(id, 'completed')],
  ]) {
    step();
    await Promise.all(tills.map((till) => till.next(told())));
  }
  const now = printerNow(brindlecot, name);
  await Promise.all(tills.map((till) => settled(till, now)));
  // As a till's line tells it: GetJob's completedAt, a Date, as its JSON string.
  const ended = JSON.parse(JSON.stringify({ type: 'job', ...await brindlecot.GetJobAsync(name, id) }));
  for (const [i, till] of tills.entries()) {
    assert.deepEqual(steered(till.events), ['', 'not-accepting', '', 'paused', ''], `till ${i + 1}`);
    assert.deepEqual(jobStates(till.events, id), ['pending', 'processing', 'completed'], `till ${i + 1}`);
    assert.deepEqual(till.events.find(job(id, 'completed')), ended, `till ${i + 1}`);
  }

  const ends = await Promise.all(tills.map((till) => till.close()));
  assert.deepEqual(ends, Array(3).fill({ code: 0, signal: null }));
  assert.deepEqual(cups.subscriptions(), []);
});
