'use strict';
// What `npm pack` puts in the tarball, and its refusal to pack without the
// Windows module.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { repo, npm, tempDir, pack, entries } = require('./tarball');

const shipped = [
  'index.d.mts',
  'index.d.ts',
  'index.js',
  'index.mjs',
  'package.json',
  'prebuilds/win32-x64/brindlecot.node',
  'thermal-printer-driver.d.ts',
  'thermal-printer-driver.js',
];
// npm adds a README and a LICENSE whenever the tree has one.
const addedByNpm = fs.readdirSync(repo).filter((f) => /^(readme|license|licence)(\.|$)/i.test(f));

test('the tarball', async (t) => {
  const tarball = pack(t);
  const files = entries(tarball);
  const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball, 'package/package.json'], { encoding: 'utf8' }));

  await t.test('holds exactly the module, the entry points and the declarations', () => {
    assert.deepEqual(files, [...shipped, ...addedByNpm].sort());
  });

  await t.test('every entry point its manifest names is in it', () => {
    const targets = [manifest.main, manifest.types];
    const walk = (node) => (typeof node === 'string' ? targets.push(node) : Object.values(node).forEach(walk));
    walk(manifest.exports);
    for (const target of targets) {
      assert.ok(files.includes(path.posix.normalize(target)), `${target} is not packed`);
    }
    assert.deepEqual(Object.keys(manifest.exports['.']), ['import', 'require']);
    for (const condition of ['import', 'require']) {
      // "types" must come first: TypeScript takes the first condition that matches.
      assert.equal(Object.keys(manifest.exports['.'][condition])[0], 'types');
    }
  });

  await t.test('installs without compiling and on any platform', () => {
    for (const hook of ['preinstall', 'install', 'postinstall']) {
      assert.equal(manifest.scripts?.[hook], undefined, `${hook} script`);
    }
    assert.equal(manifest.gypfile, undefined);
    assert.equal(manifest.os, undefined);
    assert.equal(manifest.cpu, undefined);
    assert.deepEqual(Object.keys(manifest.dependencies), ['node-gyp-build']);
    assert.equal(manifest.engines.node, '>=18');
  });
});

// A copy of the package's own files with `module` as its Windows module.
function packageCopy(t, module) {
  const dir = tempDir(t, 'brindlecot-copy-');
  for (const file of ['package.json', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'scripts/check-prebuild.js',
    'harness/paths.js']) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(path.join(repo, file), path.join(dir, file));
  }
  if (module) {
    fs.mkdirSync(path.join(dir, 'prebuilds', 'win32-x64'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'prebuilds', 'win32-x64', 'brindlecot.node'), module);
  }
  return dir;
}

// The start of a PE image: "MZ", the PE header at 0x40, its machine and flags.
function peHeader(machine, characteristics) {
  const image = Buffer.alloc(0x200);
  image.write('MZ', 0, 'latin1');
  image.writeUInt32LE(0x40, 0x3c);
  image.write('PE\0\0', 0x40, 'latin1');
  image.writeUInt16LE(machine, 0x44);
  image.writeUInt16LE(characteristics, 0x40 + 22);
  return image;
}

test('npm pack refuses a tree without a Windows x64 module', async (t) => {
  const cases = [
    ['no module', null, 'is missing'],
    ['a Linux module', Buffer.concat([Buffer.from('\x7fELF\x02\x01\x01', 'latin1'), Buffer.alloc(120)]), 'is not a Windows module'],
    ['a 32-bit Windows DLL', peHeader(0x014c, 0x2102), 'is not built for x64'],
    ['a Windows x64 program, not a DLL', peHeader(0x8664, 0x0022), 'is not a DLL'],
  ];
  for (const [what, module, reason] of cases) {
    await t.test(what, () => {
      const dir = packageCopy(t, module);
      const dest = tempDir(t, 'brindlecot-pack-');
      assert.throws(() => npm(['pack', '--pack-destination', dest], dir), (error) => {
        assert.match(error.message, new RegExp(`prebuilds/win32-x64/brindlecot.node ${reason}; build it with \`npm run build:win64\``));
        return true;
      });
      assert.deepEqual(fs.readdirSync(dest), [], 'a tarball was written');
    });
  }
  await t.test('but packs an x64 DLL', () => {
    const dir = packageCopy(t, peHeader(0x8664, 0x2022));
    const dest = tempDir(t, 'brindlecot-pack-');
    npm(['pack', '--pack-destination', dest], dir);
    assert.equal(fs.readdirSync(dest).length, 1);
  });
});
