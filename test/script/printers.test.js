'use strict';
// The printer queries: GetPrinters, GetDefaultPrinter, GetPrinterInfo and
// their Async forms.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

const {
  PrintBufferToPrinter,
  GetPrinters,
  GetPrintersAsync,
  GetDefaultPrinter,
  GetDefaultPrinterAsync,
  GetPrinterInfo,
  GetPrinterInfoAsync,
} = target.brindlecot;

const PRINTER_ATTRIBUTE_NETWORK = 0x10;
const PRINTER_ATTRIBUTE_LOCAL = 0x40;
const PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x400;

// Each query's two forms, called alike: the sync one's result or throw, the
// async one's fulfilment or rejection.
const forms = {
  sync: (fn) => (...args) => {
    try {
      return Promise.resolve(fn(...args));
    } catch (error) {
      return Promise.reject(error);
    }
  },
  async: (fn) => fn,
};
const queries = {
  GetPrinters: { sync: GetPrinters, async: GetPrintersAsync },
  GetDefaultPrinter: { sync: GetDefaultPrinter, async: GetDefaultPrinterAsync },
  GetPrinterInfo: { sync: GetPrinterInfo, async: GetPrinterInfoAsync },
};
async function bothForms(query, ...args) {
  const results = [];
  for (const form of ['sync', 'async']) results.push(await forms[form](queries[query][form])(...args));
  return results;
}
async function bothRejections(query, ...args) {
  const errors = [];
  for (const form of ['sync', 'async']) {
    errors.push(await forms[form](queries[query][form])(...args).then(
      (value) => assert.fail(`${query} ${form} gave ${JSON.stringify(value)}`),
      (error) => error,
    ));
  }
  return errors;
}

// U+00E9 and U+1F9FE (a surrogate pair in UTF-16).
const nonAscii = 'Caf\u00e9 receipts \u{1F9FE}';
const network = '\\\\print-server\\Labels \u00fc';

function threePrinters() {
  const { sim } = target;
  sim.reset();
  sim.addPrinter(nonAscii, { driverVersion: 4, driverName: 'Receipt v4 driver', port: 'USB001', jobs: 2 });
  sim.addPrinter(network, { attributes: PRINTER_ATTRIBUTE_NETWORK, port: 'IP_10.0.0.9' });
  sim.addPrinter('Archive');
  sim.setDefault(network);
}

target.checkHandlesClosedAfterEach(test);
test.afterEach(() => {
  if (target.has('handleCount')) assert.equal(target.sim.openMessageBuffers(), 0, 'a message buffer was left');
});

test('the list, the default and the details of set-up printers', { skip: target.skipUnless('printerSetup') }, async (t) => {
  await t.test('GetPrinters: every printer in the spooler\'s order', async () => {
    threePrinters();
    for (const list of await bothForms('GetPrinters')) {
      assert.deepEqual(list, [
        { name: nonAscii, isDefault: false, isNetwork: false },
        { name: network, isDefault: true, isNetwork: true },
        { name: 'Archive', isDefault: false, isNetwork: false },
      ]);
    }
  });
  await t.test('GetDefaultPrinter: the name, or null when there is none', async () => {
    threePrinters();
    assert.deepEqual(await bothForms('GetDefaultPrinter'), [network, network]);
    target.sim.setDefault(null);
    assert.deepEqual(await bothForms('GetDefaultPrinter'), [null, null]);
    assert.deepEqual(GetPrinters().map((p) => p.isDefault), [false, false, false]);
  });
  await t.test('GetPrinterInfo: driver, datatype, port, queue', async () => {
    threePrinters();
    for (const info of await bothForms('GetPrinterInfo', nonAscii)) {
      assert.deepEqual(info, {
        name: nonAscii,
        driverName: 'Receipt v4 driver',
        driverVersion: 4,
        datatype: 'XPS_PASS',
        portName: 'USB001',
        isNetwork: false,
        isDefault: false,
        status: [],
        jobs: 2,
        message: null,
        documentFormats: ['RAW', 'RAW [FF appended]', 'RAW [FF auto]', 'NT EMF 1.003', 'NT EMF 1.006',
          'NT EMF 1.007', 'NT EMF 1.008', 'TEXT', 'XPS2GDI'],
      });
      assert.deepEqual(Object.keys(info), ['name', 'driverName', 'driverVersion', 'datatype', 'portName',
        'isNetwork', 'isDefault', 'status', 'jobs', 'message', 'documentFormats']);
    }
    const [remote] = await bothForms('GetPrinterInfo', network);
    assert.equal(remote.isNetwork, true);
    assert.equal(remote.isDefault, true);
    assert.equal(remote.datatype, 'RAW');
    assert.equal(remote.driverVersion, 3);
  });
  await t.test('an empty spooler lists nothing', async () => {
    target.sim.reset();
    assert.deepEqual(await bothForms('GetPrinters'), [[], []]);
  });
});

test('status words, in bit order', { skip: target.skipUnless('printerSetup') }, async (t) => {
  const cases = [
    ['nothing to report', 0, 0, []],
    ['paper out', 0x10, 0, ['paper-out']],
    ['paused and not available', 0x1000 | 0x1, 0, ['paused', 'not-available']],
    ['door open, toner low, error', 0x400000 | 0x20000 | 0x2, 0, ['error', 'toner-low', 'door-open']],
    ['set to work offline', 0, PRINTER_ATTRIBUTE_WORK_OFFLINE, ['offline']],
    ['offline, and set to work offline', 0x80 | 0x10, PRINTER_ATTRIBUTE_WORK_OFFLINE, ['paper-out', 'offline']],
  ];
  for (const [what, status, attributes, words] of cases) {
    await t.test(what, async () => {
      target.sim.reset();
      target.sim.addPrinter('P', { status, attributes: PRINTER_ATTRIBUTE_LOCAL | attributes });
      for (const info of await bothForms('GetPrinterInfo', 'P')) assert.deepEqual(info.status, words);
    });
  }
});

test('a listed name prints when passed back', async () => {
  const expected = target.has('printerSetup') ? (threePrinters(), [nonAscii, network, 'Archive'])
    : [await target.printer()];
  const listed = GetPrinters().map((p) => p.name);
  for (const name of expected) assert.ok(listed.includes(name), `${name} is not listed: ${listed.join(', ')}`);
  for (const name of expected) {
    assert.equal(PrintBufferToPrinter(Buffer.from(`to ${name}\n`), name), true, name);
    assert.equal(GetPrinterInfo(name).name, name);
  }
  const received = await target.received(expected.length);
  assert.deepEqual(received.map(String), expected.map((name) => `to ${name}\n`));
  if (target.has('jobRecords')) assert.deepEqual(target.sim.jobs().map((job) => job.printer), expected);
});

test('the default agrees with the list', async () => {
  if (target.has('printerSetup')) threePrinters();
  const [list, defaultName] = [await GetPrintersAsync(), await GetDefaultPrinterAsync()];
  const marked = list.filter((p) => p.isDefault).map((p) => p.name);
  assert.ok(marked.length <= 1, `several defaults: ${marked}`);
  if (marked.length === 1) assert.equal(defaultName, marked[0]);
  for (const printer of list) {
    assert.deepEqual(Object.keys(printer), ['name', 'isDefault', 'isNetwork']);
    assert.equal(GetPrinterInfo(printer.name).isDefault, printer.isDefault, printer.name);
  }
});

test('GetPrinterInfo of the target\'s printer', async () => {
  const name = await target.printer();
  for (const info of await bothForms('GetPrinterInfo', name)) {
    assert.equal(info.name, name);
    assert.equal(typeof info.driverName, 'string');
    assert.ok(info.driverVersion === null || Number.isInteger(info.driverVersion));
    assert.equal(typeof info.datatype, 'string');
    assert.ok(Array.isArray(info.status) && info.status.every((word) => /^[a-z0-9-]+$/.test(word)), info.status);
    assert.ok(Number.isInteger(info.jobs) && info.jobs >= 0);
  }
});

test('a name that names no printer', async () => {
  for (const error of await bothRejections('GetPrinterInfo', target.unknownPrinter)) {
    assert.equal(error.constructor, Error);
    assert.equal(error.code, 'ERR_PRINTER_NOT_FOUND');
    assert.match(error.message, target.failureText.unknownPrinter);
    if (target.sim) assert.equal(error.message, 'OpenPrinterW failed: The printer name is invalid.');
  }
});

test('GetPrinterInfo takes its name under the print functions\' rules, thrown at the call', async (t) => {
  const typeError = [TypeError, 'Expected (string)'];
  const cases = [
    ['no argument', [], typeError],
    ['a number', [42], typeError],
    ['a String object', [new String('Office')], typeError],
    ['a buffer', [Buffer.from('Office')], typeError],
    ['an empty name', [''], [Error, 'printername parameter cannot be blank']],
    ['a NUL inside', ['Office\0Other'], [Error, 'printername parameter cannot contain NUL characters']],
  ];
  for (const [what, args, [Class, message]] of cases) {
    await t.test(what, () => {
      target.sim?.reset();
      for (const fn of [GetPrinterInfo, GetPrinterInfoAsync]) {
        let result;
        assert.throws(() => {
          result = fn(...args);
        }, (error) => error.constructor === Class && error.message === message && error.code === 'ERR_INVALID_ARGUMENT');
        assert.equal(result, undefined, 'no promise is returned');
      }
      if (target.sim) assert.deepEqual(target.sim.calls(), []);
    });
  }
});

test('GetPrinters and GetDefaultPrinter ignore extra arguments', async () => {
  if (target.has('printerSetup')) threePrinters();
  assert.deepEqual(GetPrinters('x', 1, {}), GetPrinters());
  assert.deepEqual(await GetPrintersAsync(null), GetPrinters());
  assert.equal(GetDefaultPrinter(undefined, 2), GetDefaultPrinter());
  assert.equal(await GetDefaultPrinterAsync('x'), GetDefaultPrinter());
});

test('a refused spooler call gives its text', { skip: target.skipUnless('faultInjection', 'printerSetup') }, async (t) => {
  const cases = [
    ['GetPrinters', [], 'EnumPrintersW', 5, 'EnumPrintersW failed: Access is denied.', 'ERR_ACCESS_DENIED'],
    ['GetPrinters', [], 'GetDefaultPrinterW', 6, 'GetDefaultPrinterW failed: The handle is invalid.', 'ERR_SPOOLER'],
    ['GetDefaultPrinter', [], 'GetDefaultPrinterW', 1722, 'GetDefaultPrinterW failed: Windows printer error 1722', 'ERR_SPOOLER_UNAVAILABLE'],
    ['GetPrinterInfo', ['Archive'], 'OpenPrinterW', 5, 'OpenPrinterW failed: Access is denied.', 'ERR_ACCESS_DENIED'],
    ['GetPrinterInfo', ['Archive'], 'GetPrinterW', 9999, 'GetPrinterW failed: Windows printer error 9999', 'ERR_SPOOLER'],
    ['GetPrinterInfo', ['Archive'], 'GetDefaultPrinterW', 5, 'GetDefaultPrinterW failed: Access is denied.', 'ERR_ACCESS_DENIED'],
  ];
  for (const [query, args, call, code, text, errorCode] of cases) {
    await t.test(`${query}, ${call} refused`, async () => {
      threePrinters();
      // Once for each form.
      target.sim.failNext(call, code);
      target.sim.failNext(call, code, { skip: 1 });
      const seen = (await bothRejections(query, ...args)).map((error) => [error.message, error.code]);
      assert.deepEqual(seen, [[text, errorCode], [text, errorCode]]);
    });
  }
});

test('a failed driver probe is no failure: the datatype is RAW and the version null', {
  skip: target.skipUnless('faultInjection', 'printerSetup'),
}, async () => {
  threePrinters();
  target.sim.failNext('GetPrinterDriverW', 87);
  target.sim.addPrinter('Tiny', { driverVersion: 4, driverRecordSize: 2 });
  const info = GetPrinterInfo(nonAscii);
  assert.equal(info.datatype, 'RAW');
  assert.equal(info.driverVersion, null);
  assert.deepEqual([GetPrinterInfo('Tiny').datatype, GetPrinterInfo('Tiny').driverVersion], ['RAW', null]);
});

test('GetPrinterInfo opens the printer as a print job does', { skip: target.skipUnless('printerSetup', 'callJournal') }, async () => {
  threePrinters();
  GetPrinterInfo('Archive');
  PrintBufferToPrinter(Buffer.from('x'), 'Archive');
  // Once each: the driver probe asks on the same handle.
  const opens = target.sim.opens();
  assert.equal(opens.length, 2);
  for (const open of opens) assert.deepEqual(open, { printer: 'Archive', datatype: 'RAW', access: 8 });
});

test('a printer added while the list is read is listed', { skip: target.skipUnless('faultInjection', 'printerSetup') }, async () => {
  threePrinters();
  target.sim.addPrinterDuring('EnumPrintersW', 'Late arrival', {}, { skip: 1 });
  assert.deepEqual(GetPrinters().map((p) => p.name), [nonAscii, network, 'Archive', 'Late arrival']);
});

test('exhausted memory is an Error with the exception\'s text', { skip: target.skipUnless('faultInjection', 'printerSetup') }, async (t) => {
  const cases = [
    ['GetPrinters', [], 'EnumPrintersW'],
    ['GetDefaultPrinter', [], 'GetDefaultPrinterW'],
    ['GetPrinterInfo', ['Archive'], 'GetPrinterW'],
    ['GetPrinterInfo', ['Archive'], 'GetPrinterDriverW'],
  ];
  for (const [query, args, call] of cases) {
    await t.test(`${query}, in ${call}`, async () => {
      threePrinters();
      target.sim.throwNext(call);
      target.sim.throwNext(call, { skip: 1 });
      for (const error of await bothRejections(query, ...args)) {
        assert.equal(error.constructor, Error);
        assert.equal(error.message, 'std::bad_alloc');
      }
    });
  }
});
