'use strict';
// Node-API is bound through the host that loaded the module, not through a
// file called node.exe: a host under another name (node.exe, bun.exe or
// deno.exe copied as an app's own executable) must work too.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const target = require('../../harness/target');

test('the module loads and prints when its host runs under another name', {
  skip: target.skipUnless('windowsModule'),
}, async () => {
  const printer = await target.printer();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'renamed-host-'));
  const host = path.join(work, 'receipt-host.exe');
  const script = path.join(work, 'print.cjs');
  fs.copyFileSync(process.execPath, host);
  fs.writeFileSync(script, `
    const brindlecot = require(${JSON.stringify(target.modulePath)});
    const ok = brindlecot.PrintBufferToPrinter(Buffer.from('renamed host'), ${JSON.stringify(printer)});
    process.exit(ok ? 0 : 3);`);
  try {
    // node.exe and bun.exe run a script file as it is; deno.exe needs run -A.
    const args = process.versions.deno ? ['run', '-A', script] : [script];
    const child = spawnSync(host, args, { encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  const [job] = await target.received(1);
  assert.equal(job.toString(), 'renamed host');
});
