'use strict';
// What the shipped Windows module is made of: a PE32+ x86-64 DLL with the two
// Node-API entry points, system DLLs only, and Node-API bound late through
// "node.exe" (the host redirect then finds the real host; the end-to-end
// suite shows it working under another executable name).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { prebuildPath } = require('../../harness/paths');

const modulePath = prebuildPath('win32-x64');
const objdump = (file) => execFileSync('x86_64-w64-mingw32-objdump', ['-p', file], { encoding: 'utf8' });

test('the Windows module', { skip: !fs.existsSync(modulePath) && 'run npm run build:win64 first' }, async (t) => {
  const headers = objdump(modulePath);
  const image = fs.readFileSync(modulePath);

  await t.test('is a PE32+ x86-64 DLL', () => {
    assert.match(execFileSync('file', ['-b', modulePath], { encoding: 'utf8' }), /^PE32\+ executable \(DLL\).*x86-64/);
  });

  await t.test('exports the two Node-API entry points and nothing else', () => {
    const exported = [...headers.matchAll(/^\s+\[\s*\d+\]\s+(\S+)$/gm)].map((m) => m[1]);
    assert.deepEqual(exported.sort(), ['napi_register_module_v1', 'node_api_module_get_api_version_v1']);
  });

  await t.test('loads with system DLLs only', () => {
    const dlls = [...headers.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toUpperCase());
    assert.deepEqual(dlls.sort(), ['KERNEL32.DLL', 'MSVCRT.DLL', 'WINSPOOL.DRV']);
  });

  await t.test('binds Node-API through node.exe, late', () => {
    // Not an ordinary import (that would fail to load in a renamed host), but
    // the delay-load records name NODE.EXE and the Node-API functions.
    assert.ok(image.includes('NODE.EXE'), 'no delay-load record for NODE.EXE');
    for (const name of ['napi_create_async_work', 'napi_create_promise', 'napi_is_buffer']) {
      assert.ok(image.includes(`${name}\0`), `${name} is not bound`);
    }
    assert.doesNotMatch(headers, /DLL Name: node\.exe/i);
  });
});
