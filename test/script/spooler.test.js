'use strict';
// new Spooler(settings): its settings checked once, at construction; every
// function of the module on it, bound to them; the password nowhere a script
// could read it; and on Windows a print server's printers as \\server\name.
const test = require('node:test');
const assert = require('node:assert/strict');
const util = require('node:util');
const target = require('../../harness/target');

const b = target.brindlecot;
const sim = target.sim;
const { Spooler } = b;
const onWindows = target.kind !== 'cups';
const receipt = Buffer.from('through a Spooler\n');
const secret = 'pa55-not-shown';

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('nothing was thrown');
}

test('new Spooler refuses settings it cannot take, with ERR_INVALID_ARGUMENT', async (t) => {
  const windowsOnly = onWindows ? [] : null;
  const cases = [
    ['not an object', 'printhost', TypeError, 'settings must be an object'],
    ['an array', [], TypeError, 'settings must be an object'],
    ['an unknown key', { servr: 'printhost' }, Error, /^settings\.servr is not a setting: /],
    ['a server that is no string', { server: 631 }, TypeError, 'settings.server must be a string'],
    ['a user that is no string', { user: null }, TypeError, 'settings.user must be a string'],
    ['a password that is no string', { password: 1 }, TypeError, 'settings.password must be a string'],
    ['an encryption that is no string', { encryption: true }, TypeError, 'settings.encryption must be a string'],
    ['a timeout that is no number', { timeoutMs: '1000' }, TypeError, 'settings.timeoutMs must be a number'],
    ['an empty server', { server: '' }, Error, 'settings.server cannot be blank'],
    ['a line break in the user', { user: 'till\nroot' }, Error, 'settings.user cannot contain control characters'],
    ['a NUL in the server', { server: 'printhost\0evil' }, Error, 'settings.server cannot contain control characters'],
    ['an unknown encryption', { encryption: 'always' }, Error, "settings.encryption must be 'never', 'if-requested' or 'required'"],
    ...[0, -1, 1.5, 2147483648, NaN, Infinity].map((timeoutMs) =>
      [`timeoutMs ${timeoutMs}`, { timeoutMs }, Error, 'settings.timeoutMs must be an integer from 1 to 2147483647']),
    ...(windowsOnly ? [
      ['a user on Windows', { user: 'till' }, Error, /^user and password are not settings on Windows: Windows prints as the signed-in user$/],
      ['a password on Windows', { password: secret }, Error, /Windows prints as the signed-in user/],
      ['encryption on Windows', { encryption: 'required' }, Error, /^encryption is not a setting on Windows/],
      ['a server with a share in it', { server: '\\\\printhost\\label' }, Error, /^server must name one machine/],
    ] : [
      ['a port out of range', { server: 'printhost:65536' }, Error, /^server must be a host, host:port/],
      ['an IPv6 address without brackets', { server: 'fe80::1:631' }, Error, /^server must be a host, host:port/],
    ]),
  ];
  for (const [what, settings, Class, message] of cases) {
    await t.test(what, () => {
      const error = thrown(() => new Spooler(settings));
      assert.equal(error.constructor, Class);
      if (typeof message === 'string') assert.equal(error.message, message);
      else assert.match(error.message, message);
      assert.equal(error.code, 'ERR_INVALID_ARGUMENT');
    });
  }
  await t.test('a settings getter that throws leaves unchanged', () => {
    const settings = { get server() { throw new RangeError('from the getter'); } };
    assert.throws(() => new Spooler(settings), { name: 'RangeError', message: 'from the getter' });
  });
  await t.test('only with new', () => {
    assert.throws(() => Spooler(), TypeError);
  });
});

test('a Spooler shows what it was given, read-only, and never the password', async (t) => {
  const given = onWindows
    ? { server: 'printhost', timeoutMs: 5000 }
    : { server: '127.0.0.1:9', encryption: 'required', user: 'till', password: secret, timeoutMs: 5000 }; // nothing listens there
  const spooler = new Spooler(given);
  assert.ok(spooler instanceof Spooler);
  const { password, ...shown } = given;
  assert.deepEqual(
    { server: spooler.server, encryption: spooler.encryption, user: spooler.user, timeoutMs: spooler.timeoutMs },
    { server: undefined, encryption: undefined, user: undefined, ...shown },
  );
  assert.throws(() => {
    'use strict';
    spooler.server = 'elsewhere';
  }, TypeError);
  assert.equal(spooler.server, given.server);
  const defaults = new Spooler();
  assert.deepEqual([defaults.server, defaults.encryption, defaults.user, defaults.timeoutMs], [undefined, undefined, undefined, undefined]);

  await t.test('nowhere a script can read it', () => {
    const views = [
      util.inspect(spooler, { showHidden: true, depth: Infinity, getters: true }),
      JSON.stringify(spooler),
      JSON.stringify(Object.getOwnPropertyDescriptors(spooler)),
      Object.getOwnPropertyNames(spooler).join(),
      Object.getOwnPropertyNames(Object.getPrototypeOf(spooler)).join(),
    ];
    for (const view of views) {
      assert.ok(!view.includes(secret), view);
      assert.ok(!/password/i.test(view), view);
    }
  });
  await t.test('in no error text', async () => {
    const refusals = [
      { password: `${secret}\n` },
      { password: secret, timeoutMs: 0 },
      { password: secret, bogus: 1 },
      { password: secret, encryption: 'sometimes' },
    ].map((settings) => thrown(() => new Spooler(settings)));
    // A call's own failures: the spooler's refusal, and an argument refused.
    const withPassword = onWindows ? new Spooler() : spooler;
    const failures = await Promise.all([
      withPassword.GetPrinterInfoAsync(target.unknownPrinter).catch((e) => e),
      Promise.resolve().then(() => withPassword.GetJob('', 1)).catch((e) => e),
    ]);
    for (const error of [...refusals, ...failures]) {
      assert.ok(error instanceof Error);
      const text = `${error.message} ${error.stack} ${util.inspect(error)}`;
      assert.ok(!text.includes(secret), text);
    }
  });
});

test('a Spooler has every function of the module, bound to its settings', async () => {
  const spooler = new Spooler();
  const names = Object.keys(b).filter((name) => name !== 'Spooler');
  // WatchPrinters is made in script, on the prototype, one bound function per
  // Spooler, over the native OpenPrinterWatch each Spooler has of its own.
  const own = names.map((name) => (name === 'WatchPrinters' ? 'OpenPrinterWatch' : name));
  assert.deepEqual(Object.getOwnPropertyNames(spooler).filter((name) => typeof spooler[name] === 'function'), own);
  for (const name of names) assert.equal(spooler[name].name, name);
  assert.equal(spooler.WatchPrinters, spooler.WatchPrinters);
  assert.notEqual(spooler.WatchPrinters, new Spooler().WatchPrinters);
  // Taken off the object, they stay bound, as the module's exports are.
  const { SubmitJob, GetJobAsync, GetPrinterInfo, PrintBufferToPrinterAsync } = spooler;
  const printer = await target.printer();
  const { id } = SubmitJob(receipt, printer, { documentName: 'bound' });
  const job = await GetJobAsync(printer, id);
  assert.deepEqual([job.id, job.printer], [id, printer]);
  assert.equal(GetPrinterInfo(printer).name, printer);
  await PrintBufferToPrinterAsync(receipt, printer);
  await target.received(2);
  // The same arguments are refused the same way.
  const { WatchPrinters } = spooler;
  const calls = [(f) => f.GetJob('', 1), (f) => f.SubmitJob('x', printer), (f) => f.WaitForJobAsync(printer, 1),
    (f) => (f === spooler ? WatchPrinters : f.WatchPrinters)([printer], { intervalMs: 0 })];
  for (const call of calls) {
    const [ours, module] = [thrown(() => call(spooler)), thrown(() => call(b))];
    assert.deepEqual([ours.constructor, ours.message, ours.code], [module.constructor, module.message, module.code]);
  }
});

test('a Windows Spooler with a server prints to \\\\server\\name and lists what it shares', {
  skip: target.skipUnless('printServers', 'callJournal', 'jobRecords'),
}, async (t) => {
  const setUp = () => {
    sim.reset();
    sim.addPrinter('Front desk');
    sim.addServer('printhost');
    sim.addPrinter('label', { server: 'printhost', shared: true });
    sim.addPrinter('back office', { server: 'printhost', shared: false });
    sim.addServer('otherhost');
    sim.addPrinter('receipt', { server: 'otherhost', shared: true });
  };
  const lastOpen = () => sim.opens().at(-1).printer;

  for (const server of ['printhost', '\\\\printhost']) {
    await t.test(`server ${JSON.stringify(server)}`, async () => {
      setUp();
      const spooler = new Spooler({ server });
      assert.deepEqual(await spooler.GetPrintersAsync(), [{ name: '\\\\printhost\\label', isDefault: false, isNetwork: true }]);
      const { id } = await spooler.SubmitJobAsync(receipt, 'label', { documentName: 'at the server' });
      assert.equal(lastOpen(), '\\\\printhost\\label');
      assert.deepEqual(sim.jobs().map((job) => [job.printer, job.docName, job.ended]), [['\\\\printhost\\label', 'at the server', true]]);
      const job = spooler.GetJob('label', id);
      assert.deepEqual([job.printer, job.documentName], ['label', 'at the server']);
      assert.equal(lastOpen(), '\\\\printhost\\label');
      assert.equal(spooler.GetPrinterInfo('label').name, '\\\\printhost\\label');
    });
  }
  await t.test('a name that names its machine is left as given', () => {
    setUp();
    const spooler = new Spooler({ server: 'printhost' });
    assert.equal(spooler.PrintBufferToPrinter(receipt, '\\\\otherhost\\receipt'), true);
    assert.equal(lastOpen(), '\\\\otherhost\\receipt');
    assert.deepEqual(sim.jobs().map((job) => job.printer), ['\\\\otherhost\\receipt']);
  });
  await t.test('what the server does not share, or a server not there', () => {
    setUp();
    const error = thrown(() => new Spooler({ server: 'printhost' }).GetPrinterInfo('back office'));
    assert.equal(error.code, 'ERR_PRINTER_NOT_FOUND');
    assert.equal(lastOpen(), '\\\\printhost\\back office');
    const gone = thrown(() => new Spooler({ server: 'nohost' }).GetPrinters());
    assert.equal(gone.code, 'ERR_SPOOLER_UNAVAILABLE');
    assert.match(gone.message, /^EnumPrintersW failed: \S/);
  });
  await t.test('the default: the user\'s own, when it is one of the server\'s printers', () => {
    setUp();
    const spooler = new Spooler({ server: 'printhost' });
    sim.setDefault('\\\\PRINTHOST\\label');
    assert.equal(spooler.GetDefaultPrinter(), '\\\\PRINTHOST\\label');
    sim.setDefault('Front desk');
    assert.equal(spooler.GetDefaultPrinter(), null);
    assert.equal(b.GetDefaultPrinter(), 'Front desk');
    sim.setDefault('\\\\printhost\\label');
    assert.deepEqual(spooler.GetPrinters().map((p) => p.isDefault), [true]);
  });
  await t.test('the module\'s own functions stay on this machine', () => {
    setUp();
    assert.deepEqual(b.GetPrinters().map((p) => p.name), ['Front desk']);
    assert.equal(b.PrintBufferToPrinter(receipt, 'label'), false);
    assert.equal(lastOpen(), 'label');
  });
});
