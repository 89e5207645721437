'use strict';
// The printer queries against Wine's spooler: the rig's CUPS queue and the
// prefix's registry printer, whose port always fails.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');
const { FAILING_PRINTER, LOOPBACK_PRINTER } = require('../../harness/printers');

test('Wine\'s spooler lists its printers, and each listed name reaches the spooler', {
  skip: target.skipUnless('windowsModule'),
}, async (t) => {
  const {
    GetPrinters, GetPrintersAsync, GetDefaultPrinter, GetDefaultPrinterAsync, GetPrinterInfo,
    GetPrinterInfoAsync, PrintBufferToPrinter, PrintBufferToPrinterAsync,
  } = target.brindlecot;
  await target.printer(); // earlier tests' jobs are not ours
  const list = GetPrinters();
  t.diagnostic(`listed: ${JSON.stringify(list)}`);
  assert.deepEqual(await GetPrintersAsync(), list);
  const names = list.map((p) => p.name);
  for (const name of [LOOPBACK_PRINTER, FAILING_PRINTER]) {
    assert.ok(names.includes(name), `${name} is not listed: ${names.join(', ')}`);
  }

  const defaultName = GetDefaultPrinter();
  assert.equal(await GetDefaultPrinterAsync(), defaultName);
  assert.deepEqual(list.filter((p) => p.isDefault).map((p) => p.name), defaultName === null ? [] : [defaultName]);

  for (const { name, isDefault, isNetwork } of list) {
    const info = GetPrinterInfo(name);
    t.diagnostic(`${name}: ${JSON.stringify(info)}`);
    assert.deepEqual(await GetPrinterInfoAsync(name), info);
    assert.equal(info.name, name);
    assert.equal(info.isDefault, isDefault);
    assert.equal(info.isNetwork, isNetwork);
    assert.ok(['RAW', 'XPS_PASS'].includes(info.datatype), info.datatype);
    assert.equal(info.datatype === 'XPS_PASS', info.driverVersion === 4);
  }

  // The queue prints; the registry printer's port fails only once the job
  // is complete, so its name was found.
  assert.equal(PrintBufferToPrinter(Buffer.from('listed, sync'), LOOPBACK_PRINTER), true);
  await PrintBufferToPrinterAsync(Buffer.from('listed, async'), LOOPBACK_PRINTER);
  assert.deepEqual((await target.received(2)).map(String), ['listed, sync', 'listed, async']);
  await assert.rejects(PrintBufferToPrinterAsync(Buffer.from('x'), FAILING_PRINTER), {
    message: /^EndDocPrinter failed: /,
  });
});
