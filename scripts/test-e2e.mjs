// Runs the script suites against the real Windows module: node.exe 18, 20 and
// 22 under Wine, printing through Wine's spooler and a private CUPS to the
// loopback printer. Starts the rig and always stops it again.
//   node scripts/test-e2e.mjs [--node VERSION]...
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { RIG_JSON, startRig, stopRig } from './rig/index.mjs';
import { NODE_WIN_VERSIONS } from './rig/node-win.mjs';
import { REPO } from './rig/paths.mjs';
import { runNodeExe, toWindowsPath } from './rig/wine.mjs';

const args = process.argv.slice(2);
const versions = args.includes('--node')
  ? args.filter((_, i) => args[i - 1] === '--node')
  : NODE_WIN_VERSIONS;

const module = path.join(REPO, 'prebuilds', 'win32-x64', 'brindlecot.node');
if (!fs.existsSync(module)) {
  console.error(`${module} is missing: run npm run build:win64 first`);
  process.exit(2);
}

// Files, not folders: node 18 searches a folder, node 22 would run it as a file.
const suites = ['test/script', 'test/wine'].flatMap((dir) =>
  fs.readdirSync(path.join(REPO, dir))
    .filter((name) => name.endsWith('.test.js'))
    .map((name) => toWindowsPath(path.join(REPO, dir, name))),
);
let failed = 0;
const rig = await startRig({ nodeVersions: versions });
try {
  for (const version of versions) {
    const started = Date.now();
    let failedFiles = 0;
    // One node.exe per test file, running node:test in-process, one after
    // the other: parallel Wine processes in one prefix corrupt each other's
    // jobs, and node 18's --test parent now and then never exits under Wine
    // after its last child has.
    for (const file of suites) {
      const { code, output, timedOut } = await runNodeExe(rig.nodeExe[version], [file], {
        cwd: REPO,
        timeoutMs: 5 * 60 * 1000,
        env: {
          ...rig.env,
          BRINDLECOT_TARGET: 'wine',
          BRINDLECOT_RIG_JOBS: rig.jobsDirWindows,
          BRINDLECOT_RIG_PRINTER: rig.printer,
          BRINDLECOT_RIG_FAILING_PRINTER: rig.failingPrinter,
        },
      });
      process.stdout.write(output);
      if (code !== 0) {
        failedFiles++;
        console.log(`e2e: ${file} ${timedOut ? 'timed out' : `failed (exit ${code})`}`);
      }
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    const verdict = failedFiles === 0 ? 'passed' : `failed in ${failedFiles} of ${suites.length} files`;
    console.log(`\ne2e: node.exe ${version} under Wine ${verdict} (${seconds} s)`);
    if (failedFiles) failed++;
  }
  // Driven from Linux: the packed tarball installed the way a user installs
  // it, and 500 jobs of mixed sizes.
  for (const [what, file] of [
    ['the installed package', 'test/package/wine.test.mjs'],
    ['500 jobs of mixed sizes', 'test/hardening/wine-load.test.mjs'],
  ]) {
    const run = spawnSync(process.execPath, ['--test', file], {
      cwd: REPO,
      stdio: 'inherit',
      env: { ...process.env, BRINDLECOT_RIG_JSON: RIG_JSON },
    });
    console.log(`\ne2e: ${what} under Wine ${run.status === 0 ? 'passed' : 'failed'}`);
    if (run.status !== 0) failed++;
  }
} finally {
  await stopRig();
}
process.exit(failed ? 1 : 0);
