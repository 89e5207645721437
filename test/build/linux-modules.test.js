'use strict';
// What the shipped Linux modules are made of: stripped 64-bit shared objects
// for their architecture, exporting the two Node-API entry points, needing
// nothing at load but the C library (libcups is opened at run time; the C++
// runtime is linked in), and asking that C library for nothing newer than
// glibc 2.31 (Debian 11, Ubuntu 20.04, Raspberry Pi OS 11).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { prebuildPath } = require('../../harness/paths');

const readelf = (args, file) => execFileSync('readelf', ['-W', ...args, file], { encoding: 'utf8' });
const highestAllowed = [2, 31];

// Of the C library: the loader (for thread-local storage), libc, and the
// parts glibc before 2.34 kept apart.
const cLibrary = new Set(['libc.so.6', 'libdl.so.2', 'libpthread.so.0', 'ld-linux-x86-64.so.2', 'ld-linux-aarch64.so.1']);

const modules = [
  ['linux-x64', 'Advanced Micro Devices X86-64', 'build:linux-x64'],
  ['linux-arm64', 'AArch64', 'build:linux-arm64'],
];

for (const [folder, machine, script] of modules) {
  const file = prebuildPath(folder);
  test(`the ${folder} module`, { skip: !fs.existsSync(file) && `run npm run ${script} first` }, async (t) => {
    const header = readelf(['-h'], file);
    const dynamic = readelf(['-d'], file);
    const symbols = readelf(['--dyn-syms'], file);

    await t.test(`is a stripped 64-bit shared object for ${machine}`, () => {
      assert.match(header, /Class:\s+ELF64/);
      assert.match(header, /Type:\s+DYN/);
      assert.match(header, new RegExp(`Machine:\\s+${machine}`));
      assert.doesNotMatch(readelf(['-S'], file), /\.symtab/);
    });

    await t.test('exports the two Node-API entry points and nothing else', () => {
      const exported = symbols.split('\n')
        .map((line) => line.trim().split(/\s+/))
        .filter((f) => f.length >= 8 && /^\d+:$/.test(f[0]) && f[6] !== 'UND' && f[4] !== 'LOCAL')
        .map((f) => f[7]);
      assert.deepEqual(exported.sort(), ['napi_register_module_v1', 'node_api_module_get_api_version_v1']);
    });

    await t.test('needs only the C library at load: no libcups, no C++ runtime', () => {
      const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
      assert.ok(needed.includes('libc.so.6'), needed.join(', '));
      assert.deepEqual(needed.filter((name) => !cLibrary.has(name)), []);
      assert.doesNotMatch(dynamic, /RPATH|RUNPATH/);
    });

    await t.test(`asks for no glibc newer than ${highestAllowed.join('.')}`, () => {
      const versions = [...symbols.matchAll(/@GLIBC_(\d+)\.(\d+)(?:\.\d+)?/g)].map((m) => [Number(m[1]), Number(m[2])]);
      assert.ok(versions.length > 0, 'no versioned glibc symbols');
      const highest = versions.reduce((a, b) => (b[0] > a[0] || (b[0] === a[0] && b[1] > a[1]) ? b : a));
      t.diagnostic(`highest: GLIBC_${highest.join('.')}`);
      assert.ok(highest[0] < highestAllowed[0] || (highest[0] === highestAllowed[0] && highest[1] <= highestAllowed[1]),
        `GLIBC_${highest.join('.')}`);
    });
  });
}
