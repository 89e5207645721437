'use strict';
// The tracker every watch engine shares: observation sequences and GetJob's
// answers in, the watcher's events out. Pure script: no native module.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Tracker } = require('../../lib/watch/tracker');
const { fakeEngine, P, J, S, GONE, DOWN, UP, answer, refusal } = require('../../harness/watch-engine');

const flush = () => new Promise((resolve) => setImmediate(resolve));

// An event in a word or three.
function shown(event) {
  switch (event.type) {
    case 'printer': return `printer ${event.name} [${event.status}] ${event.jobs}${event.message ? ` "${event.message}"` : ''}`;
    case 'job': return `job ${event.printer}/${event.id} ${event.state}${event.message ? ` "${event.message}"` : ''}`;
    case 'added':
    case 'removed': return `${event.type} ${event.name}`;
    case 'unreachable': return `unreachable ${event.code}`;
    default: return event.type;
  }
}

// A step answers GetJob's question about a job.
const A = (printer, id, value) => ({ answer: [printer, id, value] });

// steps: batches (arrays of observations) and answers, in order.
// -> { events, asked: the jobs GetJob was asked about, in order }
async function run(steps, { jobs = true } = {}) {
  const fake = fakeEngine();
  const events = [];
  const tracker = new Tracker({ jobs, getJob: fake.native.GetJobAsync, deliver: (event) => events.push(event) });
  for (const step of steps) {
    if (Array.isArray(step)) {
      tracker.take(step);
      await flush();
    } else {
      await fake.answer(...step.answer);
    }
  }
  return { events: events.map(shown), asked: fake.asked.map(([, printer, id]) => `${printer}/${id}`), tracker };
}

const cases = [
  {
    name: 'the start: every printer and its unfinished jobs, then ready; ended jobs and added are not news yet',
    steps: [[P('a', ['paper-out'], { jobs: 2 }), J('a', 1, 'processing'), J('a', 2, 'completed'), P('b'), S('a', 'b')]],
    events: ['printer a [paper-out] 2', 'job a/1 processing', 'printer b [] 0', 'ready'],
  },
  {
    name: 'a printer state is told only when its status, message or job count changed',
    steps: [
      [P('a'), S('a')],
      [P('a'), S('a')],
      [P('a', ['offline']), S('a')],
      [P('a', ['offline']), P('a', ['offline'], { message: 'lid open' }), S('a')],
      [P('a', ['offline'], { message: 'lid open', jobs: 1 }), S('a')],
      [P('a', ['offline', 'paused'], { message: 'lid open', jobs: 1 }), P('a', ['paused', 'offline'], { message: 'lid open', jobs: 1 })],
    ],
    events: ['printer a [] 0', 'ready', 'printer a [offline] 0', 'printer a [offline] 0 "lid open"', 'printer a [offline] 1 "lid open"',
      'printer a [offline,paused] 1 "lid open"', 'printer a [paused,offline] 1 "lid open"'],
  },
  {
    name: 'after ready a new printer is added, then its state; a full read without it removes it; it may come back',
    steps: [[P('a'), S('a')], [P('a'), P('b', ['paused']), S('a', 'b')], [P('a'), S('a')], [GONE('a')], [P('b', ['paused']), P('a'), S('a', 'b')]],
    events: ['printer a [] 0', 'ready', 'added b', 'printer b [paused] 0', 'removed b', 'removed a', 'added b', 'printer b [paused] 0',
      'added a', 'printer a [] 0'],
  },
  {
    name: 'each job state once and in order; an ended job never again',
    steps: [
      [P('a'), S('a')],
      [J('a', 7, 'pending'), J('a', 7, 'pending'), J('a', 7, 'held')],
      [J('a', 7, 'processing'), J('a', 7, 'stopped'), J('a', 7, 'processing')],
      [J('a', 7, 'completed'), J('a', 7, 'processing'), J('a', 7, 'completed'), J('a', 7, 'canceled')],
      [P('a'), J('a', 7, 'processing'), S('a')],
    ],
    events: ['printer a [] 0', 'ready', 'job a/7 pending', 'job a/7 held', 'job a/7 processing', 'job a/7 stopped',
      'job a/7 processing', 'job a/7 completed'],
    asked: [],
  },
  {
    name: 'a job first seen ended after ready is news',
    steps: [[P('a'), S('a')], [J('a', 3, 'completed')], [J('a', 3, 'completed')]],
    events: ['printer a [] 0', 'ready', 'job a/3 completed'],
  },
  {
    name: 'an unfinished job a full read lacks: GetJob says how it ended, asked once while the question is open',
    steps: [
      [P('a'), J('a', 1, 'processing'), J('a', 2, 'pending'), S('a')],
      [P('a'), J('a', 2, 'pending'), S('a')],
      [P('a'), S('a')],
      A('a', 1, answer('a', 1, 'completed', { completedAt: new Date(0) })),
      [P('a'), S('a')],
      A('a', 2, answer('a', 2, 'unknown')),
      [P('a'), S('a')],
    ],
    events: ['printer a [] 0', 'job a/1 processing', 'job a/2 pending', 'ready', 'job a/1 completed', 'job a/2 unknown'],
    asked: ['a/1', 'a/2'],
  },
  {
    name: 'GetJob\'s answer that the job is unfinished counts unless the engine saw the job meanwhile; an end always counts',
    steps: [
      [P('a'), J('a', 1, 'pending'), J('a', 2, 'pending'), J('a', 3, 'pending'), S('a')],
      [P('a'), S('a')],
      [J('a', 2, 'pending')],
      [J('a', 3, 'processing')],
      A('a', 1, answer('a', 1, 'processing')),
      A('a', 2, answer('a', 2, 'processing')),
      A('a', 3, answer('a', 3, 'completed')),
    ],
    events: ['printer a [] 0', 'job a/1 pending', 'job a/2 pending', 'job a/3 pending', 'ready', 'job a/3 processing',
      'job a/1 processing', 'job a/3 completed'],
    asked: ['a/1', 'a/2', 'a/3'],
  },
  {
    name: 'GetJob refused: asked again after the next full read; a printer that is gone ends its jobs unknown, with the refusal',
    steps: [
      [P('a'), J('a', 1, 'processing'), S('a')],
      [P('a'), S('a')],
      A('a', 1, refusal('ERR_TIMEOUT')),
      [P('a'), S('a')],
      A('a', 1, refusal('ERR_SPOOLER')),
      [S()],
      A('a', 1, refusal('ERR_PRINTER_NOT_FOUND', 'OpenPrinterW failed: The printer name is invalid.')),
    ],
    events: ['printer a [] 0', 'job a/1 processing', 'ready', 'removed a', 'job a/1 unknown "OpenPrinterW failed: The printer name is invalid."'],
    asked: ['a/1', 'a/1', 'a/1'],
  },
  {
    name: 'an outage: unreachable once (again for another code), reachable, then only what changed and the ends missed',
    steps: [
      [P('a'), P('b'), J('a', 1, 'pending'), J('b', 2, 'pending'), S('a', 'b')],
      [J('a', 1, 'processing')], // pushed: seen before the outage, not in the read after it
      [DOWN('ERR_SPOOLER_UNAVAILABLE')],
      [DOWN('ERR_SPOOLER_UNAVAILABLE'), DOWN('ERR_SPOOLER_UNAVAILABLE')],
      [DOWN('ERR_TIMEOUT')],
      [UP, P('a'), P('b', ['paused']), J('b', 2, 'pending'), S('a', 'b')],
      A('a', 1, answer('a', 1, 'completed')),
      [UP],
    ],
    events: ['printer a [] 0', 'printer b [] 0', 'job a/1 pending', 'job b/2 pending', 'ready', 'job a/1 processing',
      'unreachable ERR_SPOOLER_UNAVAILABLE', 'unreachable ERR_TIMEOUT', 'reachable', 'printer b [paused] 0', 'job a/1 completed'],
    asked: ['a/1'],
  },
  {
    name: 'a job seen before an outage, in the batch of the read after it, is asked about',
    steps: [[P('a'), S('a')], [J('a', 1, 'processing'), DOWN('ERR_TIMEOUT'), UP, P('a'), S('a')]],
    events: ['printer a [] 0', 'ready', 'job a/1 processing', 'unreachable ERR_TIMEOUT', 'reachable'],
    asked: ['a/1'],
  },
  {
    name: 'unreachable from the start: reachable, then the start',
    steps: [[DOWN('ERR_AUTH_REQUIRED')], [DOWN('ERR_AUTH_REQUIRED')], [UP, P('a'), S('a')]],
    events: ['unreachable ERR_AUTH_REQUIRED', 'reachable', 'printer a [] 0', 'ready'],
  },
  {
    name: 'a full read comes in one batch: a job seen only in an earlier one is asked about',
    steps: [[P('a'), S('a')], [J('a', 4, 'processing')], [P('a'), S('a')], A('a', 4, answer('a', 4, 'aborted'))],
    events: ['printer a [] 0', 'ready', 'job a/4 processing', 'job a/4 aborted'],
    asked: ['a/4'],
  },
  {
    name: 'without jobs: no job event and no question',
    options: { jobs: false },
    steps: [[P('a'), J('a', 1, 'pending'), S('a')], [P('a', [], { jobs: 1 }), J('a', 1, 'completed'), S('a')]],
    events: ['printer a [] 0', 'ready', 'printer a [] 1'],
    asked: [],
  },
  {
    name: 'a kind this tracker does not know is passed over',
    steps: [[P('a'), { kind: 'printer-restarted', name: 'a' }, S('a')]],
    events: ['printer a [] 0', 'ready'],
  },
];

for (const { name, steps, options, events, asked } of cases) {
  test(name, async () => {
    const result = await run(steps, options);
    assert.deepEqual(result.events, events);
    if (asked) assert.deepEqual(result.asked, asked);
  });
}

test('the events have the module\'s shapes, in its key order, and share no array with the engine', async () => {
  const fake = fakeEngine();
  const events = [];
  const tracker = new Tracker({ getJob: fake.native.GetJobAsync, deliver: (event) => events.push(event) });
  const printer = P('a', ['paper-out'], { message: 'Out of paper', jobs: 1 });
  const job = J('a', 9, 'stopped', { reasons: ['job-stopped'], printerStatus: ['paper-out'], message: 'Out of paper' });
  tracker.take([printer, job, S('a'), DOWN('ERR_TIMEOUT', 'print01:631 did not answer'), UP]);
  printer.status.push('changed');
  job.reasons.push('changed');
  assert.deepEqual(events, [
    { type: 'printer', name: 'a', status: ['paper-out'], message: 'Out of paper', jobs: 1 },
    {
      type: 'job', id: 9, printer: 'a', documentName: 'document 9', state: 'stopped', done: false, reasons: ['job-stopped'],
      printerStatus: ['paper-out'], message: 'Out of paper', completedAt: null,
    },
    { type: 'ready' },
    { type: 'unreachable', code: 'ERR_TIMEOUT', message: 'print01:631 did not answer' },
    { type: 'reachable' },
  ]);
  assert.deepEqual(events.map((event) => Object.keys(event)), [
    ['type', 'name', 'status', 'message', 'jobs'],
    ['type', 'id', 'printer', 'documentName', 'state', 'done', 'reasons', 'printerStatus', 'message', 'completedAt'],
    ['type'], ['type', 'code', 'message'], ['type'],
  ]);
});

test('once closed: no event, from a batch or from an answer', async () => {
  const fake = fakeEngine();
  const events = [];
  const tracker = new Tracker({ getJob: fake.native.GetJobAsync, deliver: (event) => events.push(shown(event)) });
  tracker.take([P('a'), J('a', 1, 'pending'), S('a')]);
  tracker.take([P('a'), S('a')]);
  await flush();
  tracker.close();
  await fake.answer('a', 1, answer('a', 1, 'completed'));
  tracker.take([P('a', ['paused']), S()]);
  assert.deepEqual(events, ['printer a [] 0', 'job a/1 pending', 'ready']);
});
