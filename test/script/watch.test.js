'use strict';
// WatchPrinters over a stand-in engine: its arguments, the face addWatch
// gives, and the watcher's life: listeners, async iterators, close, ref.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { addWatch } = require('../../lib/watch');
const { fakeEngine, P, J, S, DOWN, UP } = require('../../harness/watch-engine');

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('nothing was thrown');
}

const wrongType = (message) => [TypeError, message];
const broken = (message) => [Error, message];

test('bad arguments throw at the call, with ERR_INVALID_ARGUMENT, and open nothing', () => {
  const cases = [
    ['a name for the list', ['receipts'], wrongType('printers must be an array of printer names')],
    ['an empty list', [[]], broken('printers cannot be empty: leave it out to watch every printer')],
    ['a number in the list', [['receipts', 7]], wrongType('printers[1] must be a string')],
    ['a String object in the list', [[new String('receipts')]], wrongType('printers[0] must be a string')],
    ['a blank name', [['receipts', '']], broken('printers[1] cannot be blank')],
    ['a NUL in a name', [['rec\0eipts']], broken('printers[0] cannot contain NUL characters')],
    ['options not an object', [null, 1000], wrongType('options must be an object')],
    ['options an array', [null, []], wrongType('options must be an object')],
    ['an unknown option', [null, { interval: 5 }], broken('options.interval is not an option: jobs, intervalMs and timeoutMs are')],
    ['jobs not a boolean', [null, { jobs: 'no' }], wrongType('options.jobs must be a boolean')],
    ['intervalMs a string', [null, { intervalMs: '500' }], wrongType('options.intervalMs must be a number')],
    ...[0, -1, 1.5, NaN, Infinity, 3600001].map((ms) =>
      [`intervalMs ${ms}`, [null, { intervalMs: ms }], broken('options.intervalMs must be an integer from 1 to 3600000')]),
    ['timeoutMs a string', [null, { timeoutMs: '5' }], wrongType('options.timeoutMs must be a number')],
    ...[0, 0.5, 2147483648, NaN].map((ms) =>
      [`timeoutMs ${ms}`, [null, { timeoutMs: ms }], broken('options.timeoutMs must be an integer from 1 to 2147483647')]),
  ];
  const fake = fakeEngine();
  const brindlecot = addWatch(fake.native);
  const spooler = new brindlecot.Spooler();
  for (const [what, args, [Kind, message]] of cases) {
    for (const WatchPrinters of [brindlecot.WatchPrinters, spooler.WatchPrinters]) {
      const error = thrown(() => WatchPrinters(...args));
      assert.equal(error.constructor, Kind, what);
      assert.deepEqual([error.message, error.code], [message, 'ERR_INVALID_ARGUMENT'], what);
    }
  }
  assert.equal(fake.engines.length, 0);
});

test('the engine gets the names once each, or null, and the options with their defaults', () => {
  const fake = fakeEngine();
  const { WatchPrinters } = addWatch(fake.native);
  const cases = [
    [[], null, { jobs: true, intervalMs: 1000 }],
    [[null, null], null, { jobs: true, intervalMs: 1000 }],
    [[['a', 'ipp://localhost:8000/ipp/print/labels', 'a']], ['a', 'ipp://localhost:8000/ipp/print/labels'], { jobs: true, intervalMs: 1000 }],
    [[undefined, { jobs: false, intervalMs: 3600000, timeoutMs: 2147483647 }], null, { jobs: false, intervalMs: 3600000, timeoutMs: 2147483647 }],
    [[['a'], { intervalMs: 1, timeoutMs: undefined }], ['a'], { jobs: true, intervalMs: 1 }],
  ];
  for (const [args, printers, options] of cases) {
    WatchPrinters(...args).close();
    const engine = fake.engines.at(-1);
    assert.deepEqual([engine.printers, engine.options, engine.via], [printers, options, 'module'], JSON.stringify(args));
  }
});

test('the face: the native exports, WatchPrinters before Spooler, no OpenPrinterWatch; once', () => {
  const fake = fakeEngine();
  const native = { GetJob() {}, ...fake.native };
  const face = addWatch(native);
  assert.deepEqual(Object.keys(face), ['GetJob', 'GetJobAsync', 'WatchPrinters', 'Spooler']);
  assert.equal(face.GetJob, native.GetJob);
  assert.equal(face.WatchPrinters.name, 'WatchPrinters');
  assert.equal(addWatch(face), face);
  assert.equal('OpenPrinterWatch' in face, false);

  // A module without an engine refuses the watch, its arguments checked first.
  const { WatchPrinters } = addWatch({ GetJobAsync() {} });
  assert.equal(thrown(() => WatchPrinters('a')).code, 'ERR_INVALID_ARGUMENT');
  const error = thrown(() => WatchPrinters());
  assert.deepEqual([error.message, error.code], ['this build of brindlecot cannot watch printers: it has no watch engine', 'ERR_SPOOLER']);
});

test('a Spooler watches through its own engine and asks its own GetJob, even taken off it', async () => {
  const fake = fakeEngine();
  const { Spooler } = addWatch(fake.native);
  addWatch(fake.native); // a second face over the same class adds nothing more
  const server = new Spooler({ server: 'print01' });
  const { WatchPrinters } = server;
  const watcher = WatchPrinters(['a']);
  const engine = fake.engines[0];
  assert.equal(engine.via, server);
  engine.push(P('a'), J('a', 1, 'processing'), S('a'));
  engine.push(P('a'), S('a'));
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(fake.asked, [[server, 'a', 1]]);
  watcher.close();
});

// A watcher over a stand-in engine, with every event its listeners heard.
function watching(options) {
  const fake = fakeEngine();
  const watcher = addWatch(fake.native).WatchPrinters(null, options);
  const heard = [];
  for (const type of ['printer', 'job', 'added', 'removed', 'ready', 'unreachable', 'reachable']) {
    watcher.on(type, (event) => {
      assert.equal(event.type, type);
      heard.push(event);
    });
  }
  return { fake, watcher, engine: fake.engines[0], heard };
}

test('listeners hear every event as it happens; a reader that lags takes each printer\'s and job\'s latest', async () => {
  const { watcher, engine, heard } = watching();
  engine.push(P('a'), J('a', 1, 'pending'), S('a'));
  await new Promise((resolve) => setImmediate(resolve));
  // The first iterator has every event since the start, even made later.
  const reader = watcher[Symbol.asyncIterator]();
  engine.push(P('a', ['paused']), J('a', 1, 'processing'), P('a', ['paused', 'offline']), J('a', 1, 'completed'));
  engine.push(DOWN('ERR_TIMEOUT'), UP, P('a', ['paused']), S('a'));
  assert.deepEqual(heard.map(({ type, status, state }) => [type, status ?? state].filter(Boolean)), [
    ['printer', []], ['job', 'pending'], ['ready'], ['printer', ['paused']], ['job', 'processing'], ['printer', ['paused', 'offline']],
    ['job', 'completed'], ['unreachable'], ['reachable'], ['printer', ['paused']],
  ]);
  const taken = [];
  for (let i = 0; i < 5; i += 1) taken.push((await reader.next()).value);
  assert.deepEqual(taken, [heard[9], heard[6], heard[2], heard[7], heard[8]]);
  // Another iterator gets what comes from the moment it is made.
  const late = watcher[Symbol.asyncIterator]();
  const waited = late.next();
  engine.push(P('b'), S('a', 'b'));
  assert.deepEqual((await waited).value, { type: 'added', name: 'b' });
  assert.deepEqual((await reader.next()).value, { type: 'added', name: 'b' });
  watcher.close();
});

test('close: idempotent, ends every reader at once, frees the handle, and nothing comes after', async () => {
  const { watcher, engine, heard } = watching();
  const events = [];
  const loop = (async () => {
    for await (const event of watcher) events.push(event.type);
    return 'ended';
  })();
  const waiting = watcher[Symbol.asyncIterator]();
  engine.push(P('a'), S('a'));
  const pending = waiting.next();
  await new Promise((resolve) => setImmediate(resolve));
  engine.push(P('a', ['paused']));
  watcher.close();
  watcher.close();
  assert.equal(await loop, 'ended');
  assert.deepEqual(events, ['printer', 'ready', 'printer']);
  assert.deepEqual(await pending, { value: { type: 'printer', name: 'a', status: [], message: null, jobs: 0 }, done: false });
  assert.deepEqual(await waiting.next(), { value: undefined, done: true });
  assert.equal(engine.closed, true);
  const count = heard.length;
  engine.closed = false; // an engine that sent a batch anyway
  engine.push(P('a', ['offline']), S('a'));
  assert.equal(heard.length, count);
  assert.deepEqual(await watcher[Symbol.asyncIterator]().next(), { value: undefined, done: true });
});

test('leaving a for await loop closes the watcher', async () => {
  const { watcher, engine } = watching();
  setImmediate(() => engine.push(P('a'), S('a')));
  for await (const event of watcher) {
    if (event.type === 'ready') break;
  }
  assert.equal(engine.closed, true);
});

test('ref and unref reach the handle and return the watcher; mode is the handle\'s, kept after close', () => {
  const { watcher, engine } = watching();
  assert.equal(watcher.unref(), watcher);
  assert.equal(watcher.ref(), watcher);
  assert.equal(watcher.mode, 'polling');
  engine.mode = 'subscription';
  assert.equal(watcher.mode, 'subscription');
  watcher.close();
  engine.mode = 'gone';
  assert.equal(watcher.mode, 'subscription');
  assert.equal(watcher.unref(), watcher);
  assert.deepEqual(engine.refs, ['unref', 'ref']);
});

test('a listener that throws: the error is the program\'s, and the watch goes on for the rest', () => {
  const script = `
    const { addWatch } = require(${JSON.stringify(path.join(__dirname, '../../lib/watch'))});
    const { fakeEngine, P, S } = require(${JSON.stringify(path.join(__dirname, '../../harness/watch-engine'))});
    const fake = fakeEngine();
    const watcher = addWatch(fake.native).WatchPrinters();
    const heard = [];
    watcher.on('printer', (event) => { heard.push(event.name); if (event.name === 'a') throw new Error('listener fault'); });
    watcher.on('ready', () => heard.push('ready'));
    process.on('uncaughtException', (error) => { console.log(JSON.stringify({ error: error.message, heard })); watcher.close(); });
    fake.engines[0].push(P('a'), P('b'), S('a', 'b'));
  `;
  const report = JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }));
  assert.deepEqual(report, { error: 'listener fault', heard: ['a', 'b', 'ready'] });
});
