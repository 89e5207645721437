'use strict';
// The tarball installed on Linux: the install succeeds, and loading the
// package throws the platform error, through require() and import() alike,
// before node-gyp-build is asked for any module.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { repo, pack, install } = require('./tarball');

const here = `${process.platform}-${process.arch}`;
// The Linux test build: if it sat in an installed package's build/Release,
// node-gyp-build would load it in preference to the prebuild.
const linuxBuild = path.join(repo, 'build', 'Release', 'brindlecot.node');

const probe = `
const report = {};
const outcome = (error) => ({ class: error.constructor.name, message: error.message });
try {
  require('brindlecot');
  report.require = 'loaded';
} catch (error) {
  report.require = outcome(error);
}
import('brindlecot').then(
  () => 'loaded',
  outcome,
).then((result) => {
  report.import = result;
  report.loaded = Object.keys(require.cache).filter((file) => /node-gyp-build|\\.node$/.test(file));
  console.log(JSON.stringify(report));
});
`;

test('installed on Linux', async (t) => {
  const project = install(t, pack(t));
  const installed = path.join(project, 'node_modules', 'brindlecot');
  fs.writeFileSync(path.join(project, 'probe.cjs'), probe);
  const run = () => JSON.parse(execFileSync(process.execPath, ['probe.cjs'], { cwd: project, encoding: 'utf8' }));

  await t.test('the install compiled nothing and brought node-gyp-build', () => {
    assert.equal(fs.existsSync(path.join(installed, 'build')), false);
    assert.ok(fs.existsSync(path.join(project, 'node_modules', 'node-gyp-build', 'package.json')));
  });

  const variants = [
    ['as installed', () => {}],
    ['with a Linux build left in build/Release', () => {
      fs.mkdirSync(path.join(installed, 'build', 'Release'), { recursive: true });
      fs.copyFileSync(linuxBuild, path.join(installed, 'build', 'Release', 'brindlecot.node'));
    }, { skip: !fs.existsSync(linuxBuild) && 'no Linux build (npm run build)' }],
  ];
  for (const [what, arrange, options] of variants) {
    await t.test(`${what}: require() and import() throw the platform error`, options, () => {
      arrange();
      const report = run();
      for (const via of ['require', 'import']) {
        assert.equal(report[via].class, 'Error', `${via}: ${JSON.stringify(report[via])}`);
        assert.match(report[via].message, new RegExp(`\\b${here}\\b`), via);
        assert.match(report[via].message, /64-bit Windows/, via);
      }
      assert.deepEqual(report.loaded, [], 'node-gyp-build or a module was loaded');
    });
  }

  await t.test('a static ES import fails the same way', () => {
    fs.writeFileSync(path.join(project, 'static.mjs'), "import { PrintBufferToPrinter } from 'brindlecot';\n");
    assert.throws(
      () => execFileSync(process.execPath, ['static.mjs'], { cwd: project, encoding: 'utf8', stdio: 'pipe' }),
      (error) => {
        assert.match(error.stderr, new RegExp(`Error: brindlecot supports 64-bit Windows .*${here}`));
        return true;
      },
    );
  });
});
