'use strict';
// Node-API is bound through the host that loaded the module, not through a
// file called node.exe: a host under another name must work too.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const target = require('../../harness/target');

test('the module loads and prints when node.exe runs under another name', {
  skip: target.skipUnless('windowsModule'),
}, async () => {
  const printer = await target.printer();
  const host = path.join(os.tmpdir(), `receipt-host-${process.pid}.exe`);
  fs.copyFileSync(process.execPath, host);
  try {
    const script = `
      const brindlecot = require(${JSON.stringify(target.modulePath)});
      const ok = brindlecot.PrintBufferToPrinter(Buffer.from('renamed host'), ${JSON.stringify(printer)});
      process.exit(ok ? 0 : 3);`;
    const child = spawnSync(host, ['-e', script], { encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
  } finally {
    fs.rmSync(host, { force: true });
  }
  const [job] = await target.received(1);
  assert.equal(job.toString(), 'renamed host');
});
