'use strict';
// The argument contract of both print functions, and the module's exports.
const test = require('node:test');
const assert = require('node:assert/strict');
const target = require('../../harness/target');

const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = target.brindlecot;
const functions = { PrintBufferToPrinter, PrintBufferToPrinterAsync };
const byte = Buffer.from([0x41]);

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('nothing was thrown');
}

const typeError = [TypeError, 'Expected (Buffer, string)'];
const zeroLength = [Error, 'buff parameter cannot be zero-length'];
const blank = [Error, 'printername parameter cannot be blank'];
const nul = [Error, 'printername parameter cannot contain NUL characters'];

const violations = [
  ['no arguments', [], typeError],
  ['a buffer alone', [byte], typeError],
  ['the arguments swapped', ['Office', byte], typeError],
  ['a String object as the name', [byte, new String('Office')], typeError],
  ['a number as the name', [byte, 42], typeError],
  ['null as the name', [byte, null], typeError],
  ['an ArrayBuffer', [new ArrayBuffer(4), 'Office'], typeError],
  ['an array of bytes', [[0x41], 'Office'], typeError],
  ['a string as the data', ['ABC', 'Office'], typeError],
  ['an empty buffer and a number', [Buffer.alloc(0), 42], typeError],
  ['an empty buffer and an empty name', [Buffer.alloc(0), ''], zeroLength],
  ['an empty typed array', [new Uint16Array(0), 'Office'], zeroLength],
  ['an empty name', [byte, ''], blank],
  ['a NUL alone', [byte, '\0'], nul],
  ['a NUL inside the name', [byte, 'Office\0Other'], nul],
  ['a NUL at the end', [byte, 'Office\0'], nul],
];

for (const [name, fn] of Object.entries(functions)) {
  test(`${name} refuses a broken contract at once`, async (t) => {
    for (const [what, args, [Class, message]] of violations) {
      await t.test(what, async () => {
        target.sim?.reset();
        let result;
        const error = thrown(() => {
          result = fn(...args);
        });
        assert.equal(result, undefined, 'no promise is returned');
        assert.equal(error.constructor, Class);
        assert.equal(error.message, message);
        assert.equal('code' in error, false);
        if (target.sim) assert.deepEqual(target.sim.calls(), []);
      });
    }
  });
}

test('a name of blanks and extra arguments reach the spooler unchanged', async () => {
  target.sim?.reset();
  const sync = PrintBufferToPrinter(byte, '   ', 'extra', {}, 1);
  assert.equal(sync, false);
  await assert.rejects(PrintBufferToPrinterAsync(byte, '   ', 'extra'), {
    message: target.failureText.unknownPrinter,
  });
  if (target.sim) assert.deepEqual(target.sim.calls(), ['OpenPrinterW', 'OpenPrinterW']);
});

test('the exports are the two print functions, the printer queries, the job functions, WatchPrinters, then Spooler, in order', () => {
  const names = [
    'PrintBufferToPrinter',
    'PrintBufferToPrinterAsync',
    'GetPrinters',
    'GetPrintersAsync',
    'GetDefaultPrinter',
    'GetDefaultPrinterAsync',
    'GetPrinterInfo',
    'GetPrinterInfoAsync',
    'SubmitJob',
    'SubmitJobAsync',
    'GetJob',
    'GetJobAsync',
    'GetJobs',
    'GetJobsAsync',
    'CancelJob',
    'CancelJobAsync',
    'WaitForJobAsync',
    'WatchPrinters',
    'Spooler',
  ];
  assert.deepEqual(Object.keys(target.brindlecot), names);
  for (const name of names) assert.equal(typeof target.brindlecot[name], 'function', name);
});

test('the module reports Node-API version 8', { skip: target.skipUnless('apiVersion') }, () => {
  assert.equal(target.sim.apiVersionOf(target.modulePath), 8);
});

test('a refused name conversion throws before any spooler call', {
  skip: target.skipUnless('faultInjection', 'callJournal'),
}, async (t) => {
  for (const [name, fn] of Object.entries(functions)) {
    await t.test(name, () => {
      target.sim.reset();
      target.sim.failNext('MultiByteToWideChar', 87);
      const error = thrown(() => fn(byte, 'Office'));
      assert.equal(error.constructor, Error);
      assert.equal(error.message, 'Failed to convert printer name to UTF-16');
      assert.deepEqual(target.sim.calls(), []);
    });
  }
});
