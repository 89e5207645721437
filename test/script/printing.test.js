'use strict';
// What arrives at the printer, through both functions.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const target = require('../../harness/target');
const { escposReceipt, zplLabel } = require('../../examples/payloads');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = target.brindlecot;

const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

function payloads() {
  const allBytes = Buffer.alloc(256);
  for (let i = 0; i < 256; i++) allBytes[i] = i;
  // A view that starts inside its ArrayBuffer: only the view's bytes print.
  const doubles = new Float64Array(new ArrayBuffer(48), 8, 4);
  doubles.set([Math.PI, -0, NaN, -1e308]);
  return [
    ['a single NUL byte', Buffer.from([0x00])],
    ['an ESC/POS receipt', escposReceipt()],
    ['a ZPL label', zplLabel()],
    ['all 256 byte values', allBytes],
    ['4 MiB of random bytes', crypto.randomBytes(4 << 20)],
    ['a Float64Array, its whole byte range', doubles],
    ['a pooled Buffer with an offset', Buffer.from('pooled slice')],
  ];
}

target.checkHandlesClosedAfterEach(test);

test('payloads arrive byte for byte', async (t) => {
  for (const [what, data] of payloads()) {
    await t.test(what, async () => {
      const printer = await target.printer();
      assert.equal(PrintBufferToPrinter(data, printer), true);
      assert.equal(await PrintBufferToPrinterAsync(data, printer), undefined);
      const [viaSync, viaAsync] = await target.received(2);
      assert.ok(viaSync.equals(bytesOf(data)), 'sync bytes differ');
      assert.ok(viaAsync.equals(bytesOf(data)), 'async bytes differ');
    });
  }
});

test('a job is one RAW document, XPS_PASS for version-4 drivers', {
  skip: target.skipUnless('driverVersions', 'jobRecords'),
}, async (t) => {
  for (const [driverVersion, datatype] of [[3, 'RAW'], [4, 'XPS_PASS'], [2, 'RAW']]) {
    await t.test(`driver version ${driverVersion}`, async () => {
      const printer = await target.printer({ driverVersion });
      assert.equal(PrintBufferToPrinter(Buffer.from('x'), printer), true);
      await PrintBufferToPrinterAsync(Buffer.from('y'), printer);
      for (const job of target.sim.jobs()) {
        assert.equal(job.printer, printer);
        assert.equal(job.docName, 'Raw print document');
        assert.equal(job.datatype, datatype);
      }
    });
  }
});

test('a name that names no printer', async (t) => {
  await t.test('sync returns false and throws nothing', () => {
    assert.equal(PrintBufferToPrinter(Buffer.from('x'), target.unknownPrinter), false);
  });
  await t.test('async rejects with the system text for the open', async () => {
    const error = await PrintBufferToPrinterAsync(Buffer.from('x'), target.unknownPrinter).then(
      () => assert.fail('fulfilled'),
      (e) => e,
    );
    assert.equal(error.constructor, Error);
    assert.equal('code' in error, false);
    assert.match(error.message, target.failureText.unknownPrinter);
    assert.doesNotMatch(error.message, /Windows printer error|\s$/);
    if (target.sim) assert.equal(error.message, 'OpenPrinterW failed: The printer name is invalid.');
  });
});

test('a printer whose port fails reports failure, not success', async () => {
  const printer = await target.failingPrinter();
  assert.equal(PrintBufferToPrinter(Buffer.from('lost'), printer), false);
  await assert.rejects(PrintBufferToPrinterAsync(Buffer.from('lost'), printer), (error) => {
    assert.equal(error.constructor, Error);
    assert.match(error.message, target.failureText.failingPrinter);
    return true;
  });
});

test('an async job prints the bytes as they were at the call', async () => {
  const printer = await target.printer();
  const original = escposReceipt(['Changed after the call?']);
  const buffer = Buffer.from(original);
  const printed = PrintBufferToPrinterAsync(buffer, printer);
  buffer.fill(0x58);
  await printed;
  const [received] = await target.received(1);
  assert.ok(received.equals(original));
});

test('16 concurrent async jobs all arrive intact', async () => {
  const printer = await target.printer();
  const sent = Array.from({ length: 16 }, (_, i) =>
    Buffer.concat([Buffer.from(`job ${i}\n`), crypto.randomBytes(1024 + i * 37 * 1024)]),
  );
  await Promise.all(sent.map((data) => PrintBufferToPrinterAsync(data, printer)));
  const received = await target.received(sent.length);
  const key = (b) => crypto.createHash('sha256').update(b).digest('hex');
  assert.deepEqual(received.map(key).sort(), sent.map(key).sort());
});

// Every typed-array kind the host has, newer ones included: exactly the
// view's bytes, from its byteOffset for its byteLength.
const typedArrayKinds = [
  'Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array',
  'Int32Array', 'Uint32Array', 'Float16Array', 'Float32Array', 'Float64Array',
  'BigInt64Array', 'BigUint64Array',
];

test('every typed-array kind prints exactly the bytes of its view', async (t) => {
  for (const kind of typedArrayKinds) {
    const View = globalThis[kind];
    const skip = View ? false : `this host (${process.release?.name ?? 'host'} ${process.version}) has no ${kind}`;
    await t.test(kind, { skip }, async () => {
      const whole = new ArrayBuffer(64);
      new Uint8Array(whole).forEach((_, i, bytes) => { bytes[i] = 0xA0 ^ i; });
      // Starts inside its buffer and ends before the buffer's end.
      const view = new View(whole, 8, 5);
      const printer = await target.printer();
      assert.equal(PrintBufferToPrinter(view, printer), true);
      await PrintBufferToPrinterAsync(view, printer);
      for (const received of await target.received(2)) {
        assert.deepEqual([...received], [...bytesOf(view)]);
        assert.equal(received.length, 5 * View.BYTES_PER_ELEMENT);
      }
    });
  }
});

test('a byteLength defined on the view itself changes nothing', async () => {
  const view = new Uint16Array([0x4241, 0x4443, 0x4645]);
  Object.defineProperty(view, 'byteLength', { value: 1 << 20 });
  const empty = new Uint32Array(0);
  Object.defineProperty(empty, 'byteLength', { value: 16 });
  const printer = await target.printer();
  assert.equal(PrintBufferToPrinter(view, printer), true);
  await PrintBufferToPrinterAsync(view, printer);
  for (const received of await target.received(2)) assert.equal(received.toString('latin1'), 'ABCDEF');
  assert.throws(() => PrintBufferToPrinter(empty, printer), { message: 'buff parameter cannot be zero-length' });
});
