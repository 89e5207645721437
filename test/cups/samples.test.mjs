// Every code sample of README.md and docs/api.md, run as written through the
// rig's cupsd: each ```js block as a file of a user's project (an ES module
// when it imports, CommonJS otherwise) and each `npx brindlecot` line of a
// ```sh block. The samples name their printers `receipts` and `labels`:
// here those are queues of the rig's cupsd to the loopback printer. A sample
// passes when it exits 0 and writes nothing to standard error (the samples
// report failures there), or for the command, no error line.
//   BRINDLECOT_RIG_DIR=.rig-cups node --test test/cups/samples.test.mjs
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { collectJobs, lastJobSeq, cupsSuite, REPO } from '../../harness/index.mjs';

const { modulePath, skip, rig } = cupsSuite();
const lp = (cmd, ...args) => execFileSync(cmd, args, { env: rig.cups.env(), encoding: 'utf8', stdio: 'pipe' });

// [{ file, line, lang, code }] for each fenced block.
function samples(file) {
  const text = fs.readFileSync(path.join(REPO, file), 'utf8');
  const found = [];
  const fence = /^```(\w*)\n([\s\S]*?)^```$/gm;
  for (let m; (m = fence.exec(text));) {
    found.push({ file, line: text.slice(0, m.index).split('\n').length, lang: m[1], code: m[2] });
  }
  return found;
}

const isModule = (code) => /^(import|export) /m.test(code);

// A user's project: brindlecot as installed (a link to this tree, which
// loads prebuilds/), node-thermal-printer, an `electron` whose ipcMain calls
// each handler once, and the files the samples read.
function project(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-samples-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const modules = path.join(dir, 'node_modules');
  fs.mkdirSync(path.join(modules, '.bin'), { recursive: true });
  fs.symlinkSync(REPO, path.join(modules, 'brindlecot'));
  fs.symlinkSync(path.join(REPO, 'node_modules', 'node-thermal-printer'), path.join(modules, 'node-thermal-printer'));
  fs.symlinkSync('../brindlecot/bin/brindlecot.js', path.join(modules, '.bin', 'brindlecot'));
  fs.mkdirSync(path.join(modules, 'electron'));
  fs.writeFileSync(path.join(modules, 'electron', 'index.js'), `
exports.ipcMain = {
  handle(channel, handler) {
    Promise.resolve(handler({}, new Uint8Array([0x1b, 0x40, 0x68, 0x69, 0x0a]), 'receipts'))
      .catch((error) => { console.error(error.message); process.exitCode = 1; });
  },
};`);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'sample-user', private: true,
    dependencies: { brindlecot: '*' } }));
  fs.writeFileSync(path.join(dir, 'receipt.bin'), Buffer.from('\x1b@sample receipt\n\x1dVB\x00', 'latin1'));
  return dir;
}

test('the code samples run as written', { skip }, async (t) => {
  for (const name of ['receipts', 'labels']) {
    lp('lpadmin', '-p', name, '-E', '-v', `socket://127.0.0.1:${rig.loopbackPort}`, '-o', 'printer-error-policy=abort-job');
  }
  t.after(() => {
    for (const name of ['receipts', 'labels']) {
      try { lp('cancel', '-a', name); } catch {}
      lp('lpadmin', '-x', name);
    }
  });
  const dir = project(t);
  const env = { ...process.env, CUPS_SERVER: rig.cups.socket };
  delete env.BRINDLECOT_MODULE;
  const all = [...samples('README.md'), ...samples('docs/api.md')];
  const before = lastJobSeq(rig.jobsDir);
  let ran = 0;
  for (const sample of all) {
    const where = `${sample.file}:${sample.line}`;
    if (sample.lang === 'js') {
      await t.test(where, () => {
        const file = path.join(dir, `sample-${sample.line}.${isModule(sample.code) ? 'mjs' : 'cjs'}`);
        fs.writeFileSync(file, sample.code);
        const result = spawnSync(process.execPath, [file], { cwd: dir, env, encoding: 'utf8', timeout: 60000 });
        assert.equal(result.stderr, '', `${where} wrote to standard error`);
        assert.equal(result.status, 0, `${where} exited ${result.status}`);
      });
      ran++;
    } else if (sample.lang === 'sh') {
      for (const line of sample.code.split('\n').filter((l) => l.startsWith('npx brindlecot '))) {
        const command = line.replace(/\s+#.*$/, '');
        await t.test(`${where}: ${command}`, () => {
          const result = spawnSync('sh', ['-c', command], { cwd: dir, env, encoding: 'utf8', timeout: 60000 });
          // The command's standard error carries the status of a job it
          // waits for; its errors are the lines that start with its name.
          assert.doesNotMatch(result.stderr, /^brindlecot: /m, command);
          assert.equal(result.status, 0, command);
        });
        ran++;
      }
    }
  }
  assert.ok(ran > 0, 'no samples found');
  // The samples that print made their jobs, and every one reached the printer.
  const jobs = await collectJobs(rig.jobsDir, before, { settleMs: 1000 });
  assert.ok(jobs.length > 0, 'no sample printed');
  for (const name of ['receipts', 'labels']) assert.equal(lp('lpstat', '-o', name).trim(), '', `a sample left a job in ${name}`);
});
