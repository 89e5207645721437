'use strict';
// The brindlecot command called in this process, as bin/ calls it: run(argv,
// io) with streams that keep what is written, over the simulated spooler of
// the Linux test build (or a stand-in module).
const fs = require('node:fs');
const { EventEmitter } = require('node:events');
const { Readable, Writable } = require('node:stream');
const { run } = require('../../lib/cli');
const { modulePath, simPath, simulate } = require('./sim');

const built = fs.existsSync(modulePath) && fs.existsSync(simPath);
const skip = !built && `${modulePath} is missing: npm run build`;
const brindlecot = built ? require(modulePath) : null;
const sim = built ? require(simPath) : null;

// A stream that keeps its text; `tty` makes it a terminal of 80 columns.
function capture(tty = false) {
  let text = '';
  const stream = new Writable({
    write(chunk, encoding, done) {
      text += chunk;
      done();
    },
  });
  if (tty) Object.assign(stream, { isTTY: true, columns: 80 });
  Object.defineProperty(stream, 'text', { get: () => text });
  return stream;
}

// -> { status, stdout, stderr }
// sim: the spooler's set-up (sim.js), made before the command runs; module:
// what the command loads (default the test build); input: standard input;
// stderrTTY: standard error is a terminal; signals: the emitter of SIGINT;
// stdin: a stream of your own for standard input, instead of `input`.
async function cli(args, {
  sim: setup, module = brindlecot, input = '', stdin = null, stderrTTY = false, env = {}, signals = new EventEmitter(),
} = {}) {
  if (setup) simulate(sim, brindlecot, setup);
  const stdout = capture();
  const stderr = capture(stderrTTY);
  stdin ??= Readable.from(input === '' ? [] : [Buffer.from(input)]);
  const status = await run(args, { stdout, stderr, stdin, env, signals, loadModule: () => module });
  return { status, stdout: stdout.text, stderr: stderr.text };
}

module.exports = { cli, brindlecot, sim, skip };
