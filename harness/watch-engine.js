'use strict';
// A stand-in for the native watch engine (OpenPrinterWatch) and for GetJob,
// driven by the test: what the tracker, the watcher and the command make of
// observations, without a spooler. Observations as the engine hands them:
//   P(name, status?, more?)  a printer's state          J(printer, id, state, more?)  a job's
//   S(...names)              a full read ended          GONE(name)                    removed
//   DOWN(code, message?)     unreachable                UP                            reachable

const ENDED = new Set(['canceled', 'aborted', 'completed', 'unknown']);

const P = (name, status = [], more = {}) => ({ kind: 'printer', name, status, message: null, jobs: 0, ...more });
const J = (printer, id, state, more = {}) => ({
  kind: 'job', id, printer, documentName: `document ${id}`, state, done: ENDED.has(state), reasons: [], printerStatus: [],
  message: null, completedAt: null, ...more,
});
const S = (...printers) => ({ kind: 'snapshot', printers });
const GONE = (name) => ({ kind: 'removed', name });
const DOWN = (code, message = `${code} text`) => ({ kind: 'unreachable', code, message });
const UP = { kind: 'reachable' };

// GetJob's answer for a job, as J gives its state.
const answer = (printer, id, state, more = {}) => {
  const { kind, ...job } = J(printer, id, state, more);
  return job;
};
const refusal = (code, message = `${code} text`) => Object.assign(new Error(message), { code });

// -> { native, engines, asked, answer(printer, id, value) }
// native: { GetJobAsync, OpenPrinterWatch, Spooler }; every OpenPrinterWatch
// (the module's or a Spooler's, `via`) adds to `engines` one
//   { printers, options, via, push(...observations), closed, refs, mode }
// and calls onOpen(engine) on a later turn, as a real engine's first batch
// comes. keepAlive: an open handle holds the process, as a real one does,
// until closed or unref'd. GetJobAsync adds [via, printer, id] to `asked`
// and waits until answer() settles it with a job or an Error.
function fakeEngine({ mode = 'polling', keepAlive = false, onOpen = () => {} } = {}) {
  const engines = [];
  const asked = [];
  const waiting = new Map();
  const key = (printer, id) => `${printer}\0${id}`;

  const open = (via) => (printers, options, onBatch) => {
    const engine = {
      printers, options, via, closed: false, refs: [], mode,
      push(...observations) {
        if (!engine.closed) onBatch(observations);
      },
    };
    const timer = keepAlive ? setInterval(() => {}, 1 << 30) : null;
    engine.handle = {
      get mode() {
        return engine.mode;
      },
      close() {
        engine.closed = true;
        if (timer) clearInterval(timer);
      },
      ref() {
        engine.refs.push('ref');
        timer?.ref();
      },
      unref() {
        engine.refs.push('unref');
        timer?.unref();
      },
    };
    engines.push(engine);
    setImmediate(() => {
      if (!engine.closed) onOpen(engine);
    });
    return engine.handle;
  };
  const getJob = (via) => (printer, id) => {
    asked.push([via, printer, id]);
    return new Promise((resolve, reject) => {
      waiting.set(key(printer, id), (value) => (value instanceof Error ? reject(value) : resolve(value)));
    });
  };

  class Spooler {
    constructor(settings = {}) {
      this.settings = settings;
      this.OpenPrinterWatch = open(this);
      this.GetJobAsync = getJob(this);
    }
  }
  const native = { GetJobAsync: getJob('module'), OpenPrinterWatch: open('module'), Spooler };
  return {
    native,
    engines,
    asked,
    // Settles GetJob's question for the job; resolves once its consequences have run.
    async answer(printer, id, value) {
      const settle = waiting.get(key(printer, id));
      if (!settle) throw new Error(`GetJob was not asked about ${printer} ${id}`);
      waiting.delete(key(printer, id));
      settle(value);
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

module.exports = { fakeEngine, P, J, S, GONE, DOWN, UP, answer, refusal };
