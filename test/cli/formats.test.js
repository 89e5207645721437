'use strict';
// print --format: the document format SubmitJob is given; info's formats; a
// job the printer dropped for its format, and a format refused at once,
// suggest --format.
const test = require('node:test');
const assert = require('node:assert/strict');
const { cli, brindlecot, sim, skip } = require('./in-process');
const { standIn, spoolerError } = require('./stand-in');

const SIM = { printers: [{ name: 'labels', options: { keep: true } }] };
const HINT = 'brindlecot: the printer wants the bytes in its own language: name it with --format '
  + '(zpl, epl, pcl, ps, pdf, or a MIME type that info lists under formats)';

// SubmitJob's third argument for each print.
async function submitOptions(args) {
  const { module, calls } = standIn(brindlecot);
  const result = await cli(['print', 'labels', ...args], { sim: SIM, module, input: '^XA^FDlabel^FS^XZ' });
  assert.equal(result.status, 0, `${args.join(' ')}: ${result.stderr}`);
  assert.equal(sim.jobs().length, 1);
  return calls.find(([, name]) => name === 'SubmitJobAsync')[4];
}

test('--format names the document format; raw and no --format make the raw job', { skip }, async () => {
  const cases = [
    [[], undefined],
    [['--format', 'raw'], undefined],
    [['--format', 'zpl'], { documentFormat: 'application/vnd.zebra-zpl' }],
    [['--format', 'EPL'], { documentFormat: 'application/vnd.eltron-epl' }],
    [['--format', 'pcl'], { documentFormat: 'application/vnd.hp-pcl' }],
    [['--format', 'ps'], { documentFormat: 'application/postscript' }],
    [['--format', 'pdf'], { documentFormat: 'application/pdf' }],
    [['--format', 'application/octet-stream'], { documentFormat: 'application/octet-stream' }],
    [['--format', 'application/vnd.zebra-zpl'], { documentFormat: 'application/vnd.zebra-zpl' }],
    [['--format', 'zpl', '--name', 'Label 7'], { documentName: 'Label 7', documentFormat: 'application/vnd.zebra-zpl' }],
    [['--format', 'raw', '--name', 'Label 7'], { documentName: 'Label 7' }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(await submitOptions(args), expected, args.join(' ') || 'no --format');
});

test('info lists the formats the printer takes, when the module says', { skip }, async () => {
  const { module } = standIn(brindlecot, {
    GetPrinterInfoAsync: async (name) => ({ ...brindlecot.GetPrinterInfo(name),
      documentFormats: ['application/vnd.zebra-zpl', 'image/pwg-raster'] }),
  });
  const listed = await cli(['info', 'labels'], { sim: SIM, module });
  assert.match(listed.stdout, /^formats: +application\/vnd\.zebra-zpl, image\/pwg-raster$/m);
  assert.deepEqual(JSON.parse((await cli(['info', 'labels', '--json'], { sim: SIM, module })).stdout).documentFormats,
    ['application/vnd.zebra-zpl', 'image/pwg-raster']);
  // Windows' are its print processor's datatypes.
  assert.match((await cli(['info', 'labels'], { sim: SIM })).stdout, /^formats: +RAW, RAW \[FF appended\], .+, XPS2GDI$/m);
});

test('a job dropped for its format: status 1, and --format suggested', { skip }, async () => {
  const ended = (state, reasons, message) => async (printer, id) =>
    ({ ...brindlecot.GetJob(printer, id), state, done: true, reasons, message, timedOut: false });
  const cases = [
    // Straight to a printer application, and through cupsd to one.
    ['aborted', ['aborted-by-system'], 'Unable to process job with format application/octet-stream.', true],
    ['aborted', ['document-format-error'], null, true],
    ['canceled', ['unsupported-document-format'], null, true],
    ['aborted', ['job-aborted-by-system'], 'The printer is on fire.', false],
    ['canceled', ['job-canceled-by-user'], null, false],
  ];
  for (const [state, reasons, message, suggested] of cases) {
    const what = `${state} ${reasons} ${message}`;
    const { module } = standIn(brindlecot, { WaitForJobAsync: ended(state, reasons, message) });
    const result = await cli(['print', 'labels', '--wait', '30'], { sim: SIM, module, input: 'label' });
    assert.equal(result.status, 1, what);
    const [, id] = /^job (\d+) accepted by labels\n$/.exec(result.stdout);
    const errors = result.stderr.split('\n').filter((line) => line.startsWith('brindlecot: '));
    assert.deepEqual(errors, [`brindlecot: job ${id} was ${state}${message ? `: ${message}` : ''}`, ...(suggested ? [HINT] : [])], what);
  }
});

test('a format the printer does not take, refused at once: status 1, the code, and --format suggested', { skip }, async () => {
  const text = 'labels takes application/vnd.zebra-zpl, image/pwg-raster, not raw data';
  const { module } = standIn(brindlecot, { SubmitJobAsync: () => Promise.reject(spoolerError(text, 'ERR_FORMAT_UNSUPPORTED')) });
  const result = await cli(['print', 'labels'], { sim: SIM, module, input: 'label' });
  assert.deepEqual(result, { status: 1, stdout: '', stderr: `brindlecot: ${text} (ERR_FORMAT_UNSUPPORTED)\n${HINT}\n` });
});
