'use strict';
// --server, --encryption and --user: a Spooler bound to them, made only when
// one is given; what the server refuses (a password it wants, a wrong one, a
// call past its bound) is status 1 with its code. The password prompt on a
// terminal is in bin.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const { cli, brindlecot, sim, skip } = require('./in-process');
const { standIn, spoolerError } = require('./stand-in');

const SIM = { printers: [{ name: 'receipts', options: { keep: true } }], default: 'receipts' };

test('the settings reach a Spooler, and only when one is given', { skip }, async () => {
  const cases = [
    [[], null],
    [['--server', 'tills.example:631'], { server: 'tills.example:631' }],
    [['--server', '[::1]:8631', '--encryption', 'required'], { server: '[::1]:8631', encryption: 'required' }],
    [['--user', 'till3', '--encryption', 'never'], { encryption: 'never', user: 'till3' }],
    [['--server', 'print01', '--encryption', 'if-requested', '--user', 'till3'],
      { server: 'print01', encryption: 'if-requested', user: 'till3' }],
  ];
  for (const [settings, expected] of cases) {
    for (const args of [['printers'], ['info', 'receipts'], ['print', 'receipts'], ['jobs', 'receipts'], ['job', 'receipts', '1'],
      ['cancel', 'receipts', '1']]) {
      const what = [...args, ...settings].join(' ');
      const { module, made, calls } = standIn(brindlecot);
      const result = await cli([...args, ...settings], { sim: SIM, module, input: 'receipt' });
      assert.equal(result.status, 0, `${what}: ${result.stderr}`);
      assert.deepEqual(made, expected ? [expected] : [], what);
      assert.deepEqual([...new Set(calls.map(([via]) => via))], [expected ? 'Spooler' : 'module'], what);
    }
  }
  // Through the Spooler the job is the one the command would make.
  const { module } = standIn(brindlecot);
  const result = await cli(['print', 'receipts', '--server', 'print01', '--name', 'Till 3'], { sim: SIM, module, input: 'receipt' });
  assert.match(result.stdout, /^job \d+ accepted by receipts\n$/);
  assert.deepEqual(sim.jobs().map((job) => [job.docName, String(job.data)]), [['Till 3', 'receipt']]);
});

test('a module without Spooler: the settings are refused, status 1', { skip }, async () => {
  const { Spooler, ...module } = standIn(brindlecot).module;
  const result = await cli(['printers', '--server', 'print01'], { sim: SIM, module });
  assert.deepEqual(result, {
    status: 1, stdout: '', stderr: 'brindlecot: this brindlecot module cannot be given a server, encryption or user (it has no Spooler)\n',
  });
});

test('settings the Spooler refuses are a usage mistake: status 2 with the code', { skip }, async () => {
  const module = {
    ...brindlecot,
    Spooler: class {
      constructor() {
        throw spoolerError('user cannot be given on Windows: the signed-in user prints', 'ERR_INVALID_ARGUMENT');
      }
    },
  };
  const result = await cli(['jobs', 'receipts', '--user', 'till3'], { sim: SIM, module });
  assert.equal(result.status, 2);
  assert.equal(result.stdout, '');
  assert.deepEqual(result.stderr.split('\n').slice(0, 2), [
    'brindlecot: user cannot be given on Windows: the signed-in user prints (ERR_INVALID_ARGUMENT)',
    'usage: brindlecot jobs PRINTER [--json] [--server HOST[:PORT]] [--encryption WHEN] [--user NAME]',
  ]);
});

test('what the server refuses: status 1, its text and code, no prompt without a terminal', { skip }, async () => {
  const cases = [
    ['ERR_AUTH_REQUIRED', 'Authentication required for till3 on print01:631'],
    ['ERR_ACCESS_DENIED', 'Forbidden: till3 may not print on receipts'],
    ['ERR_TIMEOUT', 'print01:631 did not answer within 30000 ms'],
    ['ERR_SPOOLER_UNAVAILABLE', 'print01:631: Connection refused'],
  ];
  for (const [code, text] of cases) {
    const refuse = () => Promise.reject(spoolerError(text, code));
    const { module, made } = standIn(brindlecot, { SubmitJobAsync: refuse, GetJobsAsync: refuse });
    for (const args of [['print', 'receipts', '-'], ['jobs', 'receipts']]) {
      const what = `${args[0]} ${code}`;
      const result = await cli([...args, '--server', 'print01:631', '--user', 'till3'], { sim: SIM, module, input: 'receipt' });
      assert.deepEqual(result, { status: 1, stdout: '', stderr: `brindlecot: ${text} (${code})\n` }, what);
    }
    // Nothing asked, nothing tried again.
    assert.equal(made.length, 2, code);
  }
  assert.deepEqual(sim.jobs(), []);
});
