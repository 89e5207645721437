'use strict';
// The brindlecot command in a Windows node.exe under Wine, loading the
// Windows module as an installed package does: printers, and print (a file,
// standard input with --wait, a --format that leaves the job raw) through
// Wine's spooler to the loopback printer. Wine keeps no record of a job once
// it is handed on, so the wait ends at once with the state 'unknown'.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const target = require('../../harness/target');
const { REPO } = require('../../harness/paths');

const BIN = path.join(REPO, 'bin', 'brindlecot.js');
const notNode = (process.versions.bun || process.versions.deno) && 'the command is run by node.exe';

// Under Wine node.exe cannot write to a pipe: the command's output goes to files.
function brindlecot(work, args, input) {
  const out = path.join(work, 'out.txt');
  const err = path.join(work, 'err.txt');
  const stdio = [input === undefined ? 'ignore' : fs.openSync(input, 'r'), fs.openSync(out, 'w'), fs.openSync(err, 'w')];
  const env = { ...process.env };
  delete env.BRINDLECOT_MODULE;
  try {
    const child = spawnSync(process.execPath, [BIN, ...args], { env, stdio, timeout: 120000 });
    if (child.error) throw child.error;
    return { status: child.status, stdout: fs.readFileSync(out, 'utf8'), stderr: fs.readFileSync(err, 'utf8') };
  } finally {
    stdio.filter((fd) => typeof fd === 'number').forEach((fd) => fs.closeSync(fd));
  }
}

test('brindlecot printers and print in node.exe under Wine', {
  skip: target.skipUnless('windowsModule') || notNode,
}, async (t) => {
  const printer = await target.printer();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-cli-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const receipt = Buffer.from('\x1b@from the command line\r\n\x00\xff\x1dVB\x00', 'latin1');
  const file = path.join(work, 'receipt.bin');
  fs.writeFileSync(file, receipt);

  await t.test('printers lists the rig\'s printer', () => {
    const result = brindlecot(work, ['printers']);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`^[* ] ${printer}$`, 'm'));
    assert.ok(JSON.parse(brindlecot(work, ['printers', '--json']).stdout).some((p) => p.name === printer));
  });

  await t.test('print sends a file\'s bytes unchanged', async () => {
    const result = brindlecot(work, ['print', printer, file]);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, new RegExp(`^job \\d+ accepted by ${printer}\\r?\\n$`));
    assert.deepEqual(await target.received(1), [receipt]);
  });

  await t.test('print from standard input with --wait: Wine has forgotten the job, unknown, status 0', async () => {
    const result = brindlecot(work, ['print', printer, '--wait', '10', '--json'], file);
    assert.equal(result.status, 0, result.stderr);
    const end = JSON.parse(result.stdout);
    assert.deepEqual([end.state, end.done, end.timedOut], ['unknown', true, false]);
    assert.deepEqual(await target.received(1), [receipt]);
  });

  await t.test('print --format --wait: the job stays raw, its bytes unchanged; the status on standard error', async () => {
    const result = brindlecot(work, ['print', printer, file, '--format', 'zpl', '--wait', '10']);
    assert.equal(result.status, 0, result.stderr);
    const [, id] = new RegExp(`^job (\\d+) accepted by ${printer}\\r?\\n$`).exec(result.stdout);
    assert.match(result.stderr, new RegExp(`^job ${id}: unknown\\r?\\n$`));
    assert.deepEqual(await target.received(1), [receipt]);
  });

  await t.test('an unknown printer: status 1, the spooler\'s text and the code', () => {
    const result = brindlecot(work, ['print', target.unknownPrinter, file]);
    assert.equal(result.status, 1);
    assert.equal(result.stdout, '');
    assert.match(result.stderr, /^brindlecot: OpenPrinterW failed: .+ \(ERR_PRINTER_NOT_FOUND\)\r?\n$/);
  });
});
