'use strict';
// For scripts/host-exit-faults.mjs: the shape of test/script/printing.test.js
// (node:test, some seconds of async work and big buffers) without the module
// and without printing.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
for (let i = 0; i < 7; i++) {
  test(`work ${i}`, async (t) => {
    for (let j = 0; j < 3; j++) {
      await t.test(`step ${j}`, async () => {
        const data = crypto.randomBytes(4 << 20);
        const f = path.join(os.tmpdir(), `nomodule-${process.pid}-${i}-${j}`);
        fs.writeFileSync(f, data);
        assert.ok(fs.readFileSync(f).equals(data));
        fs.rmSync(f);
        await sleep(250);
      });
    }
  });
}
