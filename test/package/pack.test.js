'use strict';
// What `npm pack` puts in the tarball, and its refusal to pack without all
// three modules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { repo, prebuilds, npm, tempDir, pack, entries } = require('./tarball');

const shipped = [
  'CHANGELOG.md',
  'bin/brindlecot.js',
  'index.d.mts',
  'index.d.ts',
  'index.js',
  'index.mjs',
  'lib/cli/actions.js',
  'lib/cli/commands.js',
  'lib/cli/follow.js',
  'lib/cli/formats.js',
  'lib/cli/index.js',
  'lib/cli/input.js',
  'lib/cli/language.js',
  'lib/cli/password.js',
  'lib/cli/show.js',
  'lib/cli/spooler.js',
  'lib/cli/status.js',
  'lib/cli/usage.js',
  'lib/cli/values.js',
  'lib/watch/arguments.js',
  'lib/watch/index.js',
  'lib/watch/queue.js',
  'lib/watch/tracker.js',
  'lib/watch/watcher.js',
  'package.json',
  'prebuilds/linux-arm64/brindlecot.node',
  'prebuilds/linux-x64/brindlecot.node',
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

  await t.test('holds exactly the three modules, the entry points, the command and the declarations', () => {
    assert.deepEqual(files, [...shipped, ...addedByNpm].sort());
  });

  await t.test('every entry point its manifest names is in it', () => {
    const targets = [manifest.main, manifest.types, ...Object.values(manifest.bin)];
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
    // The loader takes the module by its path: nothing to install beside it.
    assert.equal(manifest.dependencies, undefined);
    assert.equal(manifest.engines.node, '>=18');
  });
});

// A copy of the package's own files with `modules` ({ folder: image }) as
// its prebuilds.
function packageCopy(t, modules) {
  const dir = tempDir(t, 'brindlecot-copy-');
  for (const file of ['package.json', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'scripts/check-prebuild.js',
    'harness/paths.js']) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(path.join(repo, file), path.join(dir, file));
  }
  for (const [folder, image] of Object.entries(modules)) {
    if (!image) continue;
    fs.mkdirSync(path.join(dir, 'prebuilds', folder), { recursive: true });
    fs.writeFileSync(path.join(dir, 'prebuilds', folder, 'brindlecot.node'), image);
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

// The start of an ELF image: class (2: 64-bit), type (3: shared object), machine.
function elfHeader(machine, { elfClass = 2, type = 3 } = {}) {
  const image = Buffer.alloc(0x200);
  image.write('\x7fELF', 0, 'latin1');
  image[4] = elfClass;
  image[5] = 1;
  image.writeUInt16LE(type, 16);
  image.writeUInt16LE(machine, 18);
  return image;
}

const good = {
  'win32-x64': peHeader(0x8664, 0x2022),
  'linux-x64': elfHeader(62),
  'linux-arm64': elfHeader(183),
};

test('npm pack refuses a tree without all three modules', async (t) => {
  const cases = [
    ['no Windows module', 'win32-x64', null, 'is missing'],
    ['a Linux module as the Windows one', 'win32-x64', elfHeader(62), 'is not a Windows module'],
    ['a 32-bit Windows DLL', 'win32-x64', peHeader(0x014c, 0x2102), 'is not built for x64'],
    ['a Windows x64 program, not a DLL', 'win32-x64', peHeader(0x8664, 0x0022), 'is not a DLL'],
    ['no linux-x64 module', 'linux-x64', null, 'is missing'],
    ['the arm64 module as the x64 one', 'linux-x64', elfHeader(183), 'is not built for x64'],
    ['a Windows DLL as the x64 one', 'linux-x64', good['win32-x64'], 'is not a Linux module'],
    ['a 32-bit module as the x64 one', 'linux-x64', elfHeader(62, { elfClass: 1 }), 'is not a 64-bit little-endian module'],
    ['an x64 program, not a shared object', 'linux-x64', elfHeader(62, { type: 2 }), 'is not a shared object'],
    ['no linux-arm64 module', 'linux-arm64', null, 'is missing'],
    ['the x64 module as the arm64 one', 'linux-arm64', elfHeader(62), 'is not built for arm64'],
  ];
  const script = Object.fromEntries(prebuilds);
  for (const [what, folder, image, reason] of cases) {
    await t.test(what, () => {
      const dir = packageCopy(t, { ...good, [folder]: image });
      const dest = tempDir(t, 'brindlecot-pack-');
      assert.throws(() => npm(['pack', '--pack-destination', dest], dir), (error) => {
        const expected = `prebuilds/${folder}/brindlecot.node ${reason}; build it with \`npm run ${script[folder]}\``;
        assert.ok(error.message.includes(expected), error.message);
        return true;
      });
      assert.deepEqual(fs.readdirSync(dest), [], 'a tarball was written');
    });
  }
  await t.test('but packs the three modules', () => {
    const dir = packageCopy(t, good);
    const dest = tempDir(t, 'brindlecot-pack-');
    npm(['pack', '--pack-destination', dest], dir);
    assert.equal(fs.readdirSync(dest).length, 1);
  });
});
