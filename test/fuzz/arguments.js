'use strict';
// Random (buff, printername) pairs for both print functions, and the same
// names for both forms of GetPrinterInfo, against the simulated spooler. Each pair's outcome is predicted from the argument
// contract alone and compared with what the module did:
//
//   not (a Buffer-like view, a string)  TypeError "Expected (Buffer, string)"
//   a DataView                          Error "Invalid argument" (the host's
//                                       status: it passes the Buffer test but
//                                       has no typed-array information)
//   zero bytes, "" or a NUL in the name Error with the contract's text
//   otherwise                           a job: sync true/false, async a promise
//                                       that resolves or rejects with the
//                                       spooler's text for an unknown printer
//
// GetPrinterInfo takes its name under the same rules (a TypeError "Expected
// (string)" when it is no string) and describes a known printer by its own
// name. Errors are thrown before any promise exists. After every batch no printer
// handle or message buffer is open, and the printed bytes are exactly the
// views' bytes.
//
//   node test/fuzz/arguments.js [--pairs N] [--seed S]
const assert = require('node:assert/strict');
const util = require('node:util');
const target = require('../../harness/target');
const { randomSource } = require('../../harness/random');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync, GetPrinterInfo, GetPrinterInfoAsync } = target.brindlecot;
const sim = target.sim;

// Two printers that exist; one name leaves the Basic Multilingual Plane.
const PRINTERS = ['fuzz printer', 'Etiketten \u{1F5A8} Lager 2'];
const UNKNOWN = 'OpenPrinterW failed: The printer name is invalid.';

const TYPED_ARRAYS = [
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array,
  Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array,
  BigUint64Array,
  ...(typeof Float16Array === 'function' ? [Float16Array] : []),
];

// Throws if native code ever looks into an object through script.
const trap = () => {
  throw new Error('the module ran script code of an argument');
};
const trapHandler = { get: trap, has: trap, getPrototypeOf: trap, ownKeys: trap,
  getOwnPropertyDescriptor: trap, apply: trap };

class ByteView extends Uint8Array {}

function viewGenerators(r) {
  const fill = (view) => {
    const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    for (let i = 0; i < bytes.length; i++) bytes[i] = r.int(256);
    return view;
  };
  const size = () => r.pick([1, 1, 2, 3, 7, 8, 16, 64, 255, 4096, 65537]);
  return [
    () => fill(Buffer.allocUnsafe(size())),
    () => fill(Buffer.from('pooled slice ' + r.int(1000))),     // shares the pool
    () => {
      const Kind = r.pick(TYPED_ARRAYS);
      const n = r.int(9);
      const offset = r.int(3) * Kind.BYTES_PER_ELEMENT;
      return fill(new Kind(new ArrayBuffer(offset + n * Kind.BYTES_PER_ELEMENT + 8), offset, n));
    },
    () => fill(new (r.pick(TYPED_ARRAYS))(r.int(5))),
    () => fill(new ByteView(size())),
    () => fill(new Uint8Array(new SharedArrayBuffer(size()))),
    () => {
      // Length-tracking view over a resizable buffer, resized afterwards
      // (a fixed view where the host has no resizable buffers: Node 18).
      if (typeof ArrayBuffer.prototype.resize !== 'function') return fill(new (r.pick(TYPED_ARRAYS))(r.int(5)));
      const ab = new ArrayBuffer(16, { maxByteLength: 64 });
      const view = new (r.pick(TYPED_ARRAYS))(ab, 8);
      ab.resize(r.pick([0, 4, 8, 9, 16, 40, 64]));
      return fill(view);
    },
    () => {
      const ab = new ArrayBuffer(size());
      const view = new (r.pick(TYPED_ARRAYS))(ab, 0, 0);
      const full = new Uint8Array(ab);
      structuredClone(ab, { transfer: [ab] }); // detached: every view is empty
      return r.int(2) ? view : full;
    },
    () => Buffer.alloc(0),
    () => new Uint8Array(new ArrayBuffer(8), 8, 0),
    () => new DataView(new ArrayBuffer(r.int(16)), 0),
    () => {
      // Own properties that lie about the size: only the real view counts.
      const view = fill(Buffer.allocUnsafe(size()));
      Object.defineProperty(view, 'length', { get: trap });
      Object.defineProperty(view, 'byteLength', { value: 0 });
      return view;
    },
  ];
}

function stringGenerators(r) {
  const unit = () => r.pick([
    () => 0x20 + r.int(95),
    () => r.int(0x80),
    () => 0xa0 + r.int(0x700),
    () => 0xd800 + r.int(0x400), // high surrogate, maybe lone
    () => 0xdc00 + r.int(0x400), // low surrogate, maybe lone
    () => r.int(0x10000),
    () => r.pick([0x09, 0x0a, 0x0d, 0x20, 0x85, 0xa0, 0x3000, 0xfeff, 0xfffd, 0xffff]),
  ])();
  const text = (n) => {
    let s = '';
    for (let i = 0; i < n; i++) s += String.fromCharCode(unit());
    return s;
  };
  const long = () => 'x'.repeat(r.pick([1e4, 1e5, 1 << 20])) + text(3);
  return [
    () => text(1 + r.int(12)),
    () => text(1 + r.int(12)).replace(/\0/g, '_'),
    () => r.pick(PRINTERS),
    () => r.pick(PRINTERS),
    () => r.pick(PRINTERS) + r.pick(['', ' ', '\0', '\0tail', '\ud800']),
    () => r.pick(['', '\0', '\0\0', ' ', '\t\r\n', '\u3000', '\ud800', '\udc00',
      '\udc00\ud800', '\u{1F5A8}', '\ufffd', 'Office\0Other', 'Office\0']),
    () => text(r.int(4)) + '\0' + text(r.int(4)),
    () => (r.int(1000) === 0 ? long() : text(40)),
    () => text(200).slice(1 + r.int(100)),                         // sliced string
    () => r.pick(PRINTERS).slice(0, 4) + r.pick(PRINTERS).slice(4), // cons string
  ];
}

function otherGenerators(r) {
  return [
    () => undefined, () => null, () => true, () => 0, () => -0, () => NaN,
    () => r.next() * 1e6, () => 2n ** 64n, () => Symbol('printer'),
    () => new String(r.pick(PRINTERS)), () => new Number(1),
    () => ({}), () => ({ length: 4, byteLength: 4, buffer: new ArrayBuffer(4) }),
    () => [0x41, 0x42], () => 'ABC', () => new ArrayBuffer(4),
    () => new SharedArrayBuffer(4), () => () => 'printer',
    () => new Proxy(Buffer.from('proxied'), trapHandler),
    () => new Proxy(new String('fuzz printer'), trapHandler),
    () => Object.create(Buffer.prototype),
    () => ({ [Symbol.toPrimitive]: trap, toString: trap, valueOf: trap }),
    () => new Date(0), () => /printer/, () => new Map(), () => Promise.resolve(),
    () => new WeakRef({}), () => Object.create(null),
  ];
}

const byteLengthOf = Object.getOwnPropertyDescriptor(
  Object.getPrototypeOf(Uint8Array.prototype), 'byteLength').get;
const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, byteLengthOf.call(view));

function describe(value) {
  if (typeof value === 'string') {
    return value.length > 80 ? `string(${value.length}) ${JSON.stringify(value.slice(0, 40))}...`
      : `string ${JSON.stringify(value)}`;
  }
  if (ArrayBuffer.isView(value)) {
    return `${value.constructor?.name}(byteLength ${value.byteLength}, offset ${value.byteOffset})`;
  }
  try {
    return util.inspect(value, { depth: 0, breakLength: Infinity }).slice(0, 80);
  } catch {
    return typeof value;
  }
}

// What the contract says a call with these arguments must do.
function predict(args) {
  const [buff, name] = args;
  if (args.length < 2 || !ArrayBuffer.isView(buff) || typeof name !== 'string') {
    return { error: [TypeError, 'Expected (Buffer, string)'] };
  }
  if (util.types.isDataView(buff)) return { error: [Error, 'Invalid argument'] };
  if (byteLengthOf.call(buff) === 0) {
    return { error: [Error, 'buff parameter cannot be zero-length'] };
  }
  if (name.length === 0) return { error: [Error, 'printername parameter cannot be blank'] };
  if (name.includes('\0')) {
    return { error: [Error, 'printername parameter cannot contain NUL characters'] };
  }
  // The module sees the name as UTF-8, lone surrogates replaced.
  const seen = Buffer.from(name, 'utf8').toString('utf8');
  return { job: bytesOf(buff), printed: PRINTERS.includes(seen) };
}

// What GetPrinterInfo must do with this name.
function predictInfo(name) {
  if (typeof name !== 'string') return { error: [TypeError, 'Expected (string)'] };
  if (name.length === 0) return { error: [Error, 'printername parameter cannot be blank'] };
  if (name.includes('\0')) {
    return { error: [Error, 'printername parameter cannot contain NUL characters'] };
  }
  const seen = Buffer.from(name, 'utf8').toString('utf8');
  return { known: PRINTERS.includes(seen) ? seen : null };
}

// `code`: the one GetPrinterInfo gives; the print functions' errors have none.
function checkThrown(error, [Class, message], where, code) {
  assert.ok(error instanceof Object, `${where}: threw a non-object ${String(error)}`);
  assert.equal(error.constructor, Class, `${where}: ${error.constructor?.name} ${error.message}`);
  assert.equal(error.message, message, where);
  if (code === undefined) assert.equal('code' in error, false, `${where}: the error has a code`);
  else assert.equal(error.code, code, where);
}

async function runArgumentFuzz({ pairs = 100000, seed = Date.now() >>> 0, batch = 2000, log = () => {} } = {}) {
  const r = randomSource(seed);
  const views = viewGenerators(r);
  const strings = stringGenerators(r);
  const others = otherGenerators(r);
  const any = () => r.pick(r.pick([views, strings, others, others]))();
  const stats = { pairs: 0, calls: 0, typeErrors: 0, contractErrors: 0, printed: 0, refused: 0 };

  const argumentsOf = () => {
    const roll = r.next();
    let args;
    if (roll < 0.6) args = [r.pick(views)(), r.pick(strings)()];
    else if (roll < 0.75) args = [r.pick(views)(), any()];
    else if (roll < 0.9) args = [any(), r.pick(strings)()];
    else args = [any(), any()];
    const count = r.next() < 0.05 ? r.int(2) : r.next() < 0.05 ? 2 + r.int(3) : 2;
    while (args.length < count) args.push(any());
    return args.slice(0, count);
  };

  for (let done = 0; done < pairs;) {
    sim.reset();
    for (const name of PRINTERS) sim.addPrinter(name, { keep: true });
    const pending = [];
    const expectedJobs = [];
    const end = Math.min(pairs, done + batch);
    for (; done < end; done++) {
      const args = argumentsOf();
      const where = `seed ${seed} pair ${done}: (${args.map(describe).join(', ')})`;
      const expected = predict(args);
      for (const [fnName, fn] of [['sync', PrintBufferToPrinter], ['async', PrintBufferToPrinterAsync]]) {
        let result;
        let error;
        let threw = false;
        try {
          result = fn(...args);
        } catch (e) {
          threw = true;
          error = e;
        }
        stats.calls++;
        const at = `${where} ${fnName}`;
        if (expected.error) {
          assert.ok(threw, `${at}: expected ${expected.error[1]}, got ${describe(result)}`);
          checkThrown(error, expected.error, at);
          if (expected.error[0] === TypeError) stats.typeErrors++;
          else stats.contractErrors++;
          continue;
        }
        assert.ok(!threw, `${at}: threw ${error?.constructor?.name} ${error?.message}`);
        if (expected.printed) expectedJobs.push(expected.job.toString('hex'));
        if (fnName === 'sync') {
          assert.equal(result, expected.printed, at);
        } else {
          assert.ok(result instanceof Promise, `${at}: no promise`);
          pending.push(result.then(
            (value) => {
              assert.ok(expected.printed, `${at}: resolved for an unknown printer`);
              assert.equal(value, undefined, at);
            },
            (e) => {
              assert.ok(!expected.printed, `${at}: rejected with ${e?.message}`);
              checkThrown(e, [Error, UNKNOWN], at);
            },
          ));
        }
        if (expected.printed) stats.printed++;
        else stats.refused++;
      }
      const name = args.length >= 2 ? args[1] : args[0];
      const info = predictInfo(name);
      for (const [fnName, fn] of [['GetPrinterInfo', GetPrinterInfo], ['GetPrinterInfoAsync', GetPrinterInfoAsync]]) {
        const at = `${where} ${fnName}(${describe(name)})`;
        let result;
        let error;
        let threw = false;
        try {
          result = fn(name);
        } catch (e) {
          threw = true;
          error = e;
        }
        stats.calls++;
        if (info.error) {
          assert.ok(threw, `${at}: expected ${info.error[1]}, got ${describe(result)}`);
          checkThrown(error, info.error, at, 'ERR_INVALID_ARGUMENT');
          continue;
        }
        const check = (described) => assert.equal(described.name, info.known, at);
        const refused = (e) => {
          assert.equal(info.known, null, `${at}: failed with ${e?.message}`);
          checkThrown(e, [Error, UNKNOWN], at, 'ERR_PRINTER_NOT_FOUND');
        };
        if (fnName === 'GetPrinterInfo') {
          if (threw) refused(error);
          else check(result);
        } else {
          assert.ok(!threw, `${at}: threw ${error?.constructor?.name} ${error?.message}`);
          assert.ok(result instanceof Promise, `${at}: no promise`);
          pending.push(result.then(check, refused));
        }
      }
      stats.pairs++;
    }
    await Promise.all(pending);
    assert.equal(sim.openHandles(), 0, `seed ${seed}: a printer handle was left open`);
    assert.equal(sim.openMessageBuffers(), 0, `seed ${seed}: a message buffer was left`);
    const jobs = sim.jobs();
    assert.ok(jobs.every((job) => job.ended && job.datatype === 'RAW'), `seed ${seed}: a job was not completed`);
    assert.deepEqual(jobs.map((job) => job.data.toString('hex')).sort(), expectedJobs.sort(),
      `seed ${seed}: the printed bytes differ from the views' bytes (pairs up to ${done})`);
    log(stats);
  }
  return stats;
}

module.exports = { runArgumentFuzz };

if (require.main === module) {
  const { values } = util.parseArgs({
    options: { pairs: { type: 'string', default: '100000' }, seed: { type: 'string' } },
  });
  const seed = values.seed === undefined ? Date.now() >>> 0 : Number(values.seed);
  const pairs = Number(values.pairs);
  const started = Date.now();
  let lastReport = started;
  console.log(`argument fuzz: ${pairs} pairs, seed ${seed}`);
  runArgumentFuzz({
    pairs,
    seed,
    log: (s) => {
      if (Date.now() - lastReport > 5000) {
        lastReport = Date.now();
        console.log(`  ${s.pairs} pairs, ${s.calls} calls`);
      }
    },
  }).then((s) => {
    const seconds = (Date.now() - started) / 1000;
    console.log(`argument fuzz: ${s.pairs} pairs (${s.calls} calls) in ${seconds.toFixed(1)} s: ` +
      `${s.typeErrors} TypeErrors, ${s.contractErrors} contract Errors, ` +
      `${s.printed} printed, ${s.refused} refused by the spooler; no fault`);
  }, (error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
