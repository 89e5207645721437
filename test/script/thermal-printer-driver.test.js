'use strict';
// brindlecot/thermal-printer-driver under node-thermal-printer itself.
const test = require('node:test');
const assert = require('node:assert/strict');
const { ThermalPrinter, PrinterTypes, CharacterSet } = require('node-thermal-printer');
const target = require('../../harness/target');
const { createDriver } = require('../../thermal-printer-driver');

const driver = createDriver(target.brindlecot);
const thermalPrinter = (name) =>
  new ThermalPrinter({
    type: PrinterTypes.EPSON,
    interface: `printer:${name}`,
    driver,
    characterSet: CharacterSet.PC850_MULTILINGUAL,
  });

target.checkHandlesClosedAfterEach(test);

test('execute() and raw() arrive byte for byte', async () => {
  const name = await target.printer();
  const printer = thermalPrinter(name);
  printer.alignCenter();
  printer.bold(true);
  printer.println('Caf\u00e9 receipt');
  printer.bold(false);
  printer.drawLine();
  printer.tableCustom([{ text: 'Tea', align: 'LEFT' }, { text: '2.50', align: 'RIGHT' }]);
  printer.cut();
  const receipt = Buffer.from(printer.getBuffer());
  assert.ok(receipt.includes(Buffer.from([0x82])), 'the \u00e9 is in code page 850');
  const raw = Buffer.from([0x1b, 0x40, 0x00, 0x0a, 0xff, 0x1d, 0x56, 0x42, 0x00]);

  const ids = [];
  for (const answer of [await printer.execute(), await printer.raw(raw)]) {
    const [, id] = answer.match(/^Printed with job id: (\d+)$/) ?? assert.fail(answer);
    ids.push(Number(id));
  }
  assert.notEqual(ids[0], ids[1]);
  const [viaExecute, viaRaw] = await target.received(2);
  assert.ok(viaExecute.equals(receipt), 'execute() bytes differ');
  assert.ok(viaRaw.equals(raw), 'raw() bytes differ');
  if (target.has('jobRecords')) assert.deepEqual(target.sim.jobs().map((job) => job.id), ids, 'the spooler\'s own ids');
});

test('a missing printer fails with the reason, and reads as not connected', async () => {
  const printer = thermalPrinter(target.unknownPrinter);
  await assert.rejects(printer.raw(Buffer.from('x')), (error) => {
    assert.equal(error.constructor, Error);
    assert.equal(error.code, 'ERR_PRINTER_NOT_FOUND');
    assert.match(error.message, target.failureText.unknownPrinter);
    return true;
  });
  await assert.rejects(printer.isPrinterConnected(), (thrown) => thrown === false);
  const answer = driver.getPrinter(target.unknownPrinter);
  assert.deepEqual(answer.status, ['NOT-AVAILABLE']);
  assert.equal(answer.info, null);
  assert.match(answer.error, target.failureText.unknownPrinter);
});

test('a healthy printer is connected', async () => {
  const name = await target.printer();
  assert.equal(await thermalPrinter(name).isPrinterConnected(), true);
  const answer = driver.getPrinter(name);
  assert.equal(answer.info.name, name);
  assert.ok(!answer.status.includes('NOT-AVAILABLE'));
});

test('isPrinterConnected() follows the printer status', { skip: target.skipUnless('printerSetup') }, async (t) => {
  const PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;
  const cases = [
    ['paper out, but there', { status: 0x10 }, true, ['PAPER-OUT']],
    ['not available', { status: 0x1000 }, false, ['NOT-AVAILABLE']],
    ['offline', { status: 0x80 }, false, ['OFFLINE', 'NOT-AVAILABLE']],
    ['set to work offline', { attributes: 0x40 | PRINTER_ATTRIBUTE_WORK_OFFLINE }, false, ['OFFLINE', 'NOT-AVAILABLE']],
  ];
  for (const [what, options, connected, status] of cases) {
    await t.test(what, async () => {
      const name = await target.printer(options);
      const outcome = await thermalPrinter(name).isPrinterConnected().then(
        (value) => value,
        (thrown) => thrown,
      );
      assert.equal(outcome, connected);
      assert.deepEqual(driver.getPrinter(name).status, status);
    });
  }
});

test('a failed job reaches error(), a refused type too', async () => {
  const name = await target.printer();
  const outcome = (options) =>
    new Promise((resolve) => driver.printDirect({ printer: name, success: resolve, error: resolve, ...options }));
  const wrongType = await outcome({ data: Buffer.from('x'), type: 'TEXT' });
  assert.match(wrongType.message, /only RAW jobs/);
  const noData = await outcome({ data: null });
  assert.equal(noData.constructor, TypeError);
  assert.ok(Number.isInteger(await outcome({ data: 'text' })), 'success() is given the job id');
  const [received] = await target.received(1);
  assert.equal(received.toString(), 'text');
});

test('printer:auto picks the first raw printer', { skip: target.skipUnless('printerSetup') }, async () => {
  const name = await target.printer({ driverName: 'Generic / Text Only' });
  target.sim.addPrinter('Office laser', { driverName: 'HP Universal Printing PCL 6' });
  assert.deepEqual(driver.getPrinters().map((p) => [p.name, p.attributes]).sort(),
    [[name, ['RAW-ONLY']], ['Office laser', []]].sort());
  const printer = thermalPrinter('auto');
  printer.println('auto');
  const receipt = Buffer.from(printer.getBuffer());
  assert.equal(await printer.isPrinterConnected(), true);
  assert.match(await printer.execute(), /^Printed/);
  const [received] = await target.received(1);
  assert.ok(received.equals(receipt));
});

test('printer:auto without a raw printer asks for a name', { skip: target.skipUnless('printerSetup') }, async () => {
  await target.printer({ driverName: 'HP Universal Printing PCL 6' });
  await assert.rejects(thermalPrinter('auto').execute(), /A RAW-ONLY Printer could not be detected/);
});
