'use strict';
// The tarball installed on Linux: require() and import() load the packaged
// linux prebuild (never a build/ folder beside it), and its functions reach
// libcups, which here finds no server.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { repo, pack, install } = require('./tarball');

const here = `${process.platform}-${process.arch}`;
// The Linux test build over the simulated Windows spooler: a loader that
// searched build/ first would take it.
const linuxBuild = path.join(repo, 'build', 'Release', 'brindlecot.node');

const probe = `
const outcome = (promise) => promise.then(() => 'fulfilled', (error) => ({ class: error.constructor.name, message: error.message }));
(async () => {
  const cjs = require('brindlecot');
  const esm = await import('brindlecot');
  console.log(JSON.stringify({
    same: esm.default === cjs && esm.PrintBufferToPrinter === cjs.PrintBufferToPrinter,
    loaded: Object.keys(require.cache).filter((file) => file.endsWith('.node')),
    sync: cjs.PrintBufferToPrinter(Buffer.from('x'), 'any-queue'),
    async: await outcome(cjs.PrintBufferToPrinterAsync(Buffer.from('x'), 'any-queue')),
  }));
})();
`;

test('installed on Linux', { skip: process.platform !== 'linux' && 'Linux only' }, async (t) => {
  const project = install(t, pack(t));
  const installed = path.join(project, 'node_modules', 'brindlecot');
  fs.writeFileSync(path.join(project, 'probe.cjs'), probe);
  // A server that is not there: the call gets as far as libcups's connection.
  const env = { ...process.env, CUPS_SERVER: path.join(project, 'no-cupsd.sock') };
  const run = () => JSON.parse(execFileSync(process.execPath, ['probe.cjs'], { cwd: project, env, encoding: 'utf8' }));

  await t.test('the install compiled nothing and brought nothing else', () => {
    assert.equal(fs.existsSync(path.join(installed, 'build')), false);
    assert.deepEqual(fs.readdirSync(path.join(project, 'node_modules')).filter((name) => !name.startsWith('.')), ['brindlecot']);
  });

  const variants = [
    ['as installed', () => {}],
    ['with the Linux test build left in build/Release', () => {
      fs.mkdirSync(path.join(installed, 'build', 'Release'), { recursive: true });
      fs.copyFileSync(linuxBuild, path.join(installed, 'build', 'Release', 'brindlecot.node'));
    }, { skip: !fs.existsSync(linuxBuild) && 'no Linux test build (npm run build)' }],
  ];
  for (const [what, arrange, options] of variants) {
    await t.test(`${what}: require() and import() load the ${here} prebuild, which asks CUPS`, options, () => {
      arrange();
      const report = run();
      assert.deepEqual(report.loaded, [path.join(installed, 'prebuilds', here, 'brindlecot.node')]);
      assert.equal(report.same, true);
      assert.equal(report.sync, false);
      // No cupsd at the socket the environment names: the call says so.
      assert.equal(report.async.class, 'Error');
      assert.match(report.async.message, /^Print-Job failed: the CUPS server at \/.+ is not there \(no such socket\)$/);
    });
  }

  await t.test('a static ES import works the same', () => {
    fs.writeFileSync(path.join(project, 'static.mjs'),
      "import { PrintBufferToPrinterAsync } from 'brindlecot';\nconsole.log(typeof PrintBufferToPrinterAsync);\n");
    assert.equal(execFileSync(process.execPath, ['static.mjs'], { cwd: project, encoding: 'utf8' }), 'function\n');
  });
});
