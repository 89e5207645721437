'use strict';
// The Linux modules on Debian 11's C library (glibc 2.31, the oldest they are
// built for), through the rig's cupsd to the loopback printer: the arm64
// module in the arm64 Node under qemu-user, the x64 module in Node through
// the root's own loader, each with that root's libcups. A few checks, since
// each start of an emulated Node costs seconds. Run directly (node:test in
// process) by scripts/test-cups.mjs, with BRINDLECOT_TARGET=cups, CUPS_SERVER
// and BRINDLECOT_JOBS_DIR set.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

const { brindlecot } = target;
const everyByte = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

test(`the package loads the ${process.arch} module, on glibc 2.31`, () => {
  assert.equal(process.report.getReport().header.glibcVersionRuntime, '2.31');
  // The package's face is made over the very module this target loaded.
  assert.equal(require('../../index.js').PrintBufferToPrinter, brindlecot.PrintBufferToPrinter);
});

test('sync and async jobs arrive byte for byte', async () => {
  const printer = await target.printer();
  assert.equal(brindlecot.PrintBufferToPrinter(everyByte, printer), true);
  const [sync] = await target.received(1);
  assert.ok(sync.equals(everyByte));
  const asyncBytes = Buffer.from(`\x1b@${process.arch} async\n\x1dV\x00`, 'latin1');
  assert.equal(await brindlecot.PrintBufferToPrinterAsync(asyncBytes, printer), undefined);
  const [async] = await target.received(1);
  assert.ok(async.equals(asyncBytes));
});

test('an unknown queue: false, and the reason', async () => {
  assert.equal(brindlecot.PrintBufferToPrinter(everyByte, target.unknownPrinter), false);
  await assert.rejects(brindlecot.PrintBufferToPrinterAsync(everyByte, target.unknownPrinter), {
    message: 'Print-Job failed: The printer or class does not exist.',
  });
});

test('discovery', async () => {
  const printer = await target.printer();
  const listed = await brindlecot.GetPrintersAsync();
  assert.ok(listed.some((p) => p.name === printer), JSON.stringify(listed));
  const info = brindlecot.GetPrinterInfo(printer);
  assert.equal(info.datatype, 'application/vnd.cups-raw');
  assert.match(info.portName, /^socket:\/\/127\.0\.0\.1:\d+$/);
  const defaultName = await brindlecot.GetDefaultPrinterAsync();
  assert.equal(defaultName, listed.find((p) => p.isDefault)?.name ?? null);
});
