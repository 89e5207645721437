// Runs the script suites against the real Windows module in every Windows
// host (harness/hosts.mjs) under Wine, printing through Wine's spooler and a
// private CUPS to the loopback printer. Starts the rig and always stops it.
//   node scripts/test-e2e.mjs [--host ID]...
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  DEFAULT_RIG_DIR, host, hostsFor, prebuildPath, REPO, runSuitesInHost, startRig, stopRig,
} from '../harness/index.mjs';

const args = process.argv.slice(2);
const hosts = args.includes('--host')
  ? args.filter((_, i) => args[i - 1] === '--host').map(host)
  : hostsFor('wine');

const module = prebuildPath('win32-x64');
if (!fs.existsSync(module)) {
  console.error(`${module} is missing: run npm run build:win64 first`);
  process.exit(2);
}

// Files, not folders: node 18 searches a folder, node 22 would run it as a file.
const suites = ['test/script', 'test/wine'].flatMap((dir) =>
  fs.readdirSync(path.join(REPO, dir))
    .filter((name) => name.endsWith('.test.js'))
    .map((name) => path.join(REPO, dir, name)),
);
let failed = 0;
const summary = [];
// Every Windows host: the installed-package run below covers them all.
const rig = await startRig(DEFAULT_RIG_DIR, { hosts: [...new Set([...hosts, ...hostsFor('wine')])] });
try {
  for (const windowsHost of hosts) {
    const { failedFiles, verdict, seconds } = await runSuitesInHost(rig, windowsHost, suites,
      { target: 'wine', cwd: REPO, say: (line) => console.log(`e2e: ${line}`) });
    const line = `${windowsHost.id} under ${windowsHost.wine} ${verdict} (${seconds} s)`;
    console.log(`\ne2e: ${line}`);
    summary.push(line);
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
      env: { ...process.env, BRINDLECOT_RIG_DIR: rig.dir },
    });
    const line = `${what} under Wine (${file}) ${run.status === 0 ? 'passed'
      : `failed (${run.signal ? `ended by ${run.signal}` : `exited with ${run.status}`})`}`;
    console.log(`\ne2e: ${line}`);
    summary.push(line);
    if (run.status !== 0) failed++;
  }
} finally {
  await stopRig(rig.dir);
}
console.log(`\ne2e summary:\n${summary.map((line) => `  ${line}`).join('\n')}`);
process.exit(failed ? 1 : 0);
