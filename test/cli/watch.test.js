'use strict';
// brindlecot watch over a stand-in watch engine: a line per event (or a JSON
// object), the options the engine gets, the password asked on a terminal,
// and the end: Ctrl-C, status 130.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { PassThrough } = require('node:stream');
const { cli } = require('./in-process');
const { BIN } = require('./run');
const { addWatch } = require('../../lib/watch');
const { fakeEngine, P, J, S, GONE, DOWN, UP } = require('../../harness/watch-engine');

const TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /;

async function until(condition) {
  while (!condition()) await new Promise((resolve) => setImmediate(resolve));
}

// Runs `brindlecot watch ARGS` until drive(fake, ended) is done, then Ctrl-C;
// ended() says whether the command has ended meanwhile.
// -> { status, stdout, stderr, lines: stdout's lines without their time, fake }
async function watch(args, drive, { fake = fakeEngine(), stdin, module = addWatch(fake.native) } = {}) {
  const signals = new EventEmitter();
  const running = cli(['watch', ...args], { module, signals, stdin });
  let settled = false;
  running.finally(() => {
    settled = true;
  });
  await until(() => settled || signals.listenerCount('SIGINT') > 0);
  if (!settled) {
    await drive(fake, () => settled);
    await new Promise((resolve) => setImmediate(resolve));
    signals.emit('SIGINT');
  }
  const result = await running;
  const lines = result.stdout.split('\n').slice(0, -1);
  if (!args.includes('--json')) for (const line of lines) assert.match(line, TIME);
  return { ...result, lines: lines.map((line) => line.replace(TIME, '')), fake };
}

const start = async (fake, ...observations) => {
  await until(() => fake.engines.length > 0);
  fake.engines.at(-1).push(...observations);
};

test('one line per event: time, printer, what changed; Ctrl-C ends it with 130 and closes the watcher', async () => {
  const result = await watch([], async (fake) => {
    await start(fake, P('receipts'), J('receipts', 41, 'processing', { documentName: 'Receipt 1041' }), P('labels', ['paused'], { jobs: 1 }),
      S('receipts', 'labels'));
    const engine = fake.engines[0];
    engine.push(P('receipts', ['paper-out', 'offline'], { message: 'Out of paper', jobs: 2 }),
      J('receipts', 41, 'stopped', { documentName: 'Receipt 1041', message: 'Out of paper' }));
    engine.push(J('receipts', 41, 'completed', { documentName: null }), P('kitchen'), GONE('labels'), S('receipts', 'kitchen'));
    engine.push(DOWN('ERR_TIMEOUT', 'print01:631 did not answer within 30000 ms'), UP);
  });
  assert.deepEqual([result.status, result.stderr], [130, '']);
  assert.deepEqual(result.lines, [
    'receipts status ready, 0 jobs',
    'receipts job 41 processing (Receipt 1041)',
    'labels status paused, 1 job',
    '- ready (mode polling)',
    'receipts status paper-out, offline, 2 jobs: Out of paper',
    'receipts job 41 stopped (Receipt 1041): Out of paper',
    'receipts job 41 completed',
    'kitchen added',
    'kitchen status ready, 0 jobs',
    'labels removed',
    '- unreachable: print01:631 did not answer within 30000 ms (ERR_TIMEOUT)',
    '- reachable',
  ]);
  assert.equal(result.fake.engines[0].closed, true);
});

test('--json: one object per line, the event with its time', async () => {
  const completedAt = new Date('2025-03-01T10:00:00Z');
  const result = await watch(['--json'], async (fake) => {
    await start(fake, P('receipts'), S('receipts'));
    fake.engines[0].push(J('receipts', 7, 'completed', { completedAt }));
  });
  assert.equal(result.status, 130);
  const objects = result.stdout.trim().split('\n').map((line) => JSON.parse(line));
  for (const { time } of objects) assert.ok(Date.parse(time) > 0, time);
  assert.deepEqual(objects.map(({ time, ...event }) => event), [
    { type: 'printer', name: 'receipts', status: [], message: null, jobs: 0 },
    { type: 'ready' },
    {
      type: 'job', id: 7, printer: 'receipts', documentName: 'document 7', state: 'completed', done: true, reasons: [],
      printerStatus: [], message: null, completedAt: completedAt.toISOString(),
    },
  ]);
});

test('the printers, --interval and --no-jobs reach the engine; the print-server options a Spooler', async () => {
  const cases = [
    [[], null, { jobs: true }, null],
    [['receipts', 'ipp://localhost:8000/ipp/print/labels', '--interval', '250'], ['receipts', 'ipp://localhost:8000/ipp/print/labels'],
      { jobs: true, intervalMs: 250 }, null],
    [['--no-jobs', '--server', 'print01:631', '--user', 'till3'], null, { jobs: false }, { server: 'print01:631', user: 'till3' }],
  ];
  for (const [args, printers, given, settings] of cases) {
    const { status, fake } = await watch(args, (f) => start(f, S()));
    assert.equal(status, 130);
    const [engine] = fake.engines;
    assert.deepEqual(engine.printers, printers, args.join(' '));
    assert.deepEqual(engine.options, { intervalMs: 1000, ...given }, args.join(' '));
    assert.deepEqual(engine.via === 'module' ? null : engine.via.settings, settings, args.join(' '));
  }
});

test('a PRINTER not there at the start is said on standard error, and watched for', async () => {
  const result = await watch(['receipts', 'labels'], async (fake) => {
    await start(fake, P('receipts'), S('receipts'));
    fake.engines[0].push(P('receipts'), P('labels'), S('receipts', 'labels'));
  });
  assert.deepEqual(result.lines, ['receipts status ready, 0 jobs', '- ready (mode polling)', 'labels added', 'labels status ready, 0 jobs']);
  assert.equal(result.stderr, 'brindlecot: no printer labels now: watching for it\n');
});

test('usage mistakes: status 2 with the usage line, and no watch', async () => {
  const cases = [
    [['--interval', '0'], "--interval takes whole milliseconds from 1 to 3600000, not '0'"],
    [['--interval', '1.5'], "--interval takes whole milliseconds from 1 to 3600000, not '1.5'"],
    [['receipts', ' '], 'PRINTER cannot be blank'],
    [['--jobs=false'], "Unknown option '--jobs'"],
  ];
  for (const [args, message] of cases) {
    const fake = fakeEngine();
    const result = await cli(['watch', ...args], { module: addWatch(fake.native) });
    assert.equal(result.status, 2, args.join(' '));
    assert.equal(result.stderr.split('\n')[0], `brindlecot: ${message}`);
    assert.match(result.stderr.split('\n')[1], /^usage: brindlecot watch \[PRINTER\.\.\.\] \[--interval MS\] \[--no-jobs\] \[--json\]/);
    assert.equal(fake.engines.length, 0);
  }
});

test('a watch that cannot start: status 1, or 2 for what the module refuses as an argument', async () => {
  const noEngine = addWatch({ GetJobAsync() {} });
  assert.deepEqual(await cli(['watch'], { module: noEngine }), {
    status: 1, stdout: '', stderr: 'brindlecot: this build of brindlecot cannot watch printers: it has no watch engine (ERR_SPOOLER)\n',
  });
  const fake = fakeEngine();
  fake.native.OpenPrinterWatch = () => {
    throw Object.assign(new Error('printername parameter cannot be a printer URI on Windows: ...'), { code: 'ERR_INVALID_ARGUMENT' });
  };
  const refused = await cli(['watch', 'ipp://localhost:8000/ipp/print'], { module: addWatch(fake.native) });
  assert.equal(refused.status, 2);
  assert.match(refused.stderr, /^brindlecot: printername parameter cannot be a printer URI on Windows: \.\.\. \(ERR_INVALID_ARGUMENT\)\n/);
});

// A terminal for standard input: `typed` is typed once the prompt reads it.
function terminal(typed) {
  const stdin = new PassThrough();
  Object.assign(stdin, {
    isTTY: true,
    setRawMode(on) {
      if (on) setImmediate(() => stdin.write(typed));
    },
  });
  return stdin;
}

test('a server that wants a password: asked once on a terminal, then watched again with it', async () => {
  const needsPassword = (engine) => engine.push(DOWN('ERR_AUTH_REQUIRED', 'Authentication required for till3 on print01'));
  const drive = async (fake, ended) => {
    await until(() => fake.engines.length > 0);
    needsPassword(fake.engines[0]);
    await until(() => fake.engines.length > 1 || ended());
    if (!ended()) {
      await start(fake, P('receipts'), S('receipts'));
      needsPassword(fake.engines[1]);
    }
  };
  const onTerminal = await watch(['--server', 'print01', '--user', 'till3'], drive, { stdin: terminal('sesame\r') });
  assert.equal(onTerminal.status, 130);
  assert.deepEqual(onTerminal.fake.engines.map((engine) => [engine.via.settings, engine.closed]), [
    [{ server: 'print01', user: 'till3' }, true],
    [{ server: 'print01', user: 'till3', password: 'sesame' }, true],
  ]);
  assert.deepEqual(onTerminal.lines, [
    '- unreachable: Authentication required for till3 on print01 (ERR_AUTH_REQUIRED)',
    'receipts status ready, 0 jobs',
    '- ready (mode polling)',
    '- unreachable: Authentication required for till3 on print01 (ERR_AUTH_REQUIRED)',
  ]);
  assert.equal(onTerminal.stderr, 'Password for till3 on print01? \n');

  // None typed (an empty line, Ctrl-D) ends it as the other commands end; Ctrl-C with 130.
  for (const [typed, status, last] of [['\r', 1, 'brindlecot: Authentication required for till3 on print01 (ERR_AUTH_REQUIRED)'],
    ['\x04', 1, 'brindlecot: Authentication required for till3 on print01 (ERR_AUTH_REQUIRED)'], ['\x03', 130, '']]) {
    const declined = await watch(['--server', 'print01', '--user', 'till3'], async (fake, ended) => {
      await until(() => fake.engines.length > 0);
      needsPassword(fake.engines[0]);
      await until(ended);
    }, { stdin: terminal(typed) });
    assert.equal(declined.status, status, JSON.stringify(typed));
    assert.deepEqual(declined.stderr.split('\n').slice(0, 2), ['Password for till3 on print01? ', last]);
    assert.equal(declined.fake.engines.length, 1);
  }

  // Without a terminal nothing is asked: the watch goes on, and tells what comes.
  const elsewhere = await watch(['--server', 'print01', '--user', 'till3'], async (fake) => {
    await until(() => fake.engines.length > 0);
    needsPassword(fake.engines[0]);
    await new Promise((resolve) => setImmediate(resolve));
    fake.engines[0].push(UP, P('receipts'), S('receipts'));
  });
  assert.deepEqual([elsewhere.status, elsewhere.stderr, elsewhere.fake.engines.length], [130, '', 1]);
  assert.deepEqual(elsewhere.lines.slice(1), ['- reachable', 'receipts status ready, 0 jobs', '- ready (mode polling)']);
});

test('the command as a process: its lines as they come, and SIGINT ends it with 130', async () => {
  const child = spawn(process.execPath, [BIN, 'watch', 'receipts'], {
    env: { ...process.env, BRINDLECOT_MODULE: path.join(__dirname, 'fixtures', 'watch-module.js') },
  });
  let stdout = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    stdout += chunk;
    if (stdout.includes('ready')) child.kill('SIGINT');
  });
  const [status, signal] = await new Promise((resolve) => child.on('close', (...end) => resolve(end)));
  assert.deepEqual([status, signal], [130, null], stdout);
  assert.deepEqual(stdout.split('\n').slice(0, -1).map((line) => line.replace(TIME, '')),
    ['receipts status paper-out, 0 jobs', '- ready (mode subscription)']);
});
