'use strict';
// index.js picks the module by platform and architecture, by its path in
// prebuilds/, and throws the platform error everywhere else before it loads
// anything. Each case runs the loader in a child whose platform, architecture
// and C library are made to look like another machine's.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { REPO } = require('../../harness/paths');

const index = path.join(REPO, 'index.js');

function load(platform, arch, { glibc = '2.36' } = {}) {
  const script = `
    Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });
    Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });
    const glibc = ${JSON.stringify(glibc)};
    const real = process.report.getReport.bind(process.report);
    process.report.getReport = () => {
      const report = real();
      if (glibc) report.header.glibcVersionRuntime = glibc; else delete report.header.glibcVersionRuntime;
      return report;
    };
    let outcome;
    try {
      require(${JSON.stringify(index)});
      outcome = { loaded: true };
    } catch (error) {
      outcome = { message: error.message };
    }
    outcome.modules = Object.keys(require.cache).filter((file) => file.endsWith('.node'));
    console.log(JSON.stringify(outcome));
  `;
  return JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }));
}

const supportedText = /supports 64-bit Windows \(win32-x64\) and Linux with glibc on x64 and arm64 \(linux-x64, linux-arm64\)/;

test('elsewhere the platform error, naming what is supported and what this is', async (t) => {
  const cases = [
    ['darwin', 'arm64', {}, 'darwin-arm64'],
    ['darwin', 'x64', {}, 'darwin-x64'],
    ['win32', 'arm64', {}, 'win32-arm64'],
    ['win32', 'ia32', {}, 'win32-ia32'],
    ['linux', 'ia32', {}, 'linux-ia32'],
    ['linux', 'arm', {}, 'linux-arm'],
    ['freebsd', 'x64', {}, 'freebsd-x64'],
    ['linux', 'x64', { glibc: null }, 'linux-x64 with musl libc'],
    ['linux', 'arm64', { glibc: null }, 'linux-arm64 with musl libc'],
  ];
  for (const [platform, arch, libc, what] of cases) {
    await t.test(what, () => {
      const outcome = load(platform, arch, libc);
      assert.match(outcome.message, supportedText);
      assert.ok(outcome.message.includes(`this is ${what}.`), outcome.message);
      assert.deepEqual(outcome.modules, []);
    });
  }
});

test('on a supported platform, the prebuild of that platform and no other', async (t) => {
  // Loading a foreign module fails in the system loader; its text names the file asked for.
  for (const [platform, arch] of [['win32', 'x64'], ['linux', 'x64'], ['linux', 'arm64']]) {
    await t.test(`${platform}-${arch}`, () => {
      const outcome = load(platform, arch);
      const file = path.join('prebuilds', `${platform}-${arch}`, 'brindlecot.node');
      if (outcome.loaded) {
        assert.deepEqual(outcome.modules.map((m) => path.relative(path.dirname(index), m)), [file]);
      } else {
        assert.doesNotMatch(outcome.message, supportedText);
        assert.ok(outcome.message.includes(file), outcome.message);
      }
    });
  }
});
