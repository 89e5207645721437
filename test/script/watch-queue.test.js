'use strict';
// What a reader that has fallen behind is left to take: events pushed, then
// taken all at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { EventQueue, MAX_ENDS } = require('../../lib/watch/queue');

const printer = (name, status = []) => ({ type: 'printer', name, status, message: null, jobs: 0 });
const job = (printer, id, state) => ({ type: 'job', id, printer, state, done: ['completed', 'canceled', 'aborted', 'unknown'].includes(state) });
const added = (name) => ({ type: 'added', name });
const removed = (name) => ({ type: 'removed', name });
const down = (code) => ({ type: 'unreachable', code, message: code });
const up = { type: 'reachable' };
const ready = { type: 'ready' };

function shown(event) {
  switch (event.type) {
    case 'printer': return `printer ${event.name} [${event.status}]`;
    case 'job': return `job ${event.printer}/${event.id} ${event.state}`;
    case 'added':
    case 'removed': return `${event.type} ${event.name}`;
    case 'unreachable': return `unreachable ${event.code}`;
    default: return event.type;
  }
}

function drain(queue) {
  const taken = [];
  for (let event = queue.shift(); event; event = queue.shift()) taken.push(shown(event));
  assert.equal(queue.length, 0);
  return taken;
}

const cases = [
  ['a printer\'s state replaces the one not taken, in its place',
    [printer('a'), printer('b'), printer('a', ['offline']), printer('a', ['paused'])],
    ['printer a [paused]', 'printer b []']],
  ['a job\'s event replaces the one not taken, ended or not',
    [job('a', 1, 'pending'), job('a', 2, 'pending'), job('b', 1, 'pending'), job('a', 1, 'processing'), job('a', 1, 'completed')],
    ['job a/1 completed', 'job a/2 pending', 'job b/1 pending']],
  ['removed closes the printer\'s place: a state after it comes after it',
    [printer('a'), ready, removed('a'), added('a'), printer('a', ['paused']), printer('a', ['offline'])],
    ['printer a []', 'ready', 'removed a', 'added a', 'printer a [offline]']],
  ['added then removed, neither taken, leave nothing; the jobs stay',
    [ready, added('a'), printer('a'), job('a', 1, 'pending'), removed('a'), job('a', 1, 'unknown')],
    ['ready', 'job a/1 unknown']],
  ['a printer removed, back and removed again leaves its removal',
    [printer('a'), removed('a'), added('a'), printer('a', ['paused']), removed('a')],
    ['printer a []', 'removed a']],
  ['a new unreachable replaces the one not taken, and the reachable between them goes',
    [down('ERR_TIMEOUT'), printer('a'), up, down('ERR_SPOOLER_UNAVAILABLE'), down('ERR_AUTH_REQUIRED'), up],
    ['unreachable ERR_AUTH_REQUIRED', 'printer a []', 'reachable']],
  ['a reachable whose unreachable was taken stays before the next outage',
    [up, printer('a'), down('ERR_TIMEOUT'), up, down('ERR_SPOOLER_UNAVAILABLE')],
    ['reachable', 'printer a []', 'unreachable ERR_SPOOLER_UNAVAILABLE']],
];

for (const [name, pushed, taken] of cases) {
  test(name, () => {
    const queue = new EventQueue();
    for (const event of pushed) queue.push(event);
    assert.deepEqual(drain(queue), taken);
  });
}

test('a taken event leaves its place: the next one of the same printer or job queues anew', () => {
  const queue = new EventQueue();
  queue.push(down('ERR_TIMEOUT'));
  queue.push(printer('a'));
  queue.push(job('a', 1, 'pending'));
  assert.deepEqual([queue.shift(), queue.shift(), queue.shift()].map(shown), ['unreachable ERR_TIMEOUT', 'printer a []', 'job a/1 pending']);
  for (const event of [up, printer('a', ['paused']), job('a', 1, 'processing'), down('ERR_TIMEOUT'), printer('a', ['offline'])]) {
    queue.push(event);
  }
  assert.deepEqual(drain(queue), ['reachable', 'printer a [offline]', 'job a/1 processing', 'unreachable ERR_TIMEOUT']);
});

test('past MAX_ENDS job ends not taken the oldest end goes; unfinished jobs and printers never do', () => {
  const queue = new EventQueue();
  queue.push(printer('a'));
  for (let id = 1; id <= 50; id += 1) queue.push(job('a', id, 'processing'));
  for (let id = 51; id <= MAX_ENDS + 60; id += 1) queue.push(job('a', id, 'completed'));
  queue.push(job('a', 1, 'completed')); // an unfinished one that ends now: the newest end
  const taken = drain(queue);
  assert.equal(taken.length, 1 + 49 + MAX_ENDS);
  assert.deepEqual(taken.slice(0, 3), ['printer a []', 'job a/1 completed', 'job a/2 processing']);
  assert.deepEqual(taken.slice(50, 52), ['job a/50 processing', 'job a/62 completed']);
  assert.equal(taken.at(-1), `job a/${MAX_ENDS + 60} completed`);
});
