'use strict';
// The package as users get it: `npm pack` of this tree, installed with
// `npm install <tgz>` into an empty project.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { REPO: repo, prebuildPath } = require('../../harness/paths');

const windowsBinary = prebuildPath('win32-x64');
// Each shipped module and the npm script that builds it.
const prebuilds = [
  ['win32-x64', 'build:win64'],
  ['linux-x64', 'build:linux-x64'],
  ['linux-arm64', 'build:linux-arm64'],
];

// npm, without the variables `npm run` sets for its own package: a nested npm
// must act on the folder it runs in, as a user's would.
function npmEnv() {
  const env = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (/^npm_/i.test(key) && !/^npm_config_(cache|registry|userconfig)$/i.test(key)) continue;
    if (key === 'INIT_CWD') continue;
    env[key] = value;
  }
  return env;
}

function npm(args, cwd) {
  try {
    return execFileSync('npm', args, { cwd, env: npmEnv(), encoding: 'utf8', stdio: 'pipe' });
  } catch (error) {
    throw new Error(`npm ${args.join(' ')} failed in ${cwd}:\n${error.stdout}${error.stderr}`);
  }
}

function tempDir(t, prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The modules are what the package ships; build those this tree lacks.
function ensurePrebuilds() {
  for (const [folder, script] of prebuilds) {
    if (fs.existsSync(prebuildPath(folder))) continue;
    try {
      execFileSync('npm', ['run', script], { cwd: repo, env: npmEnv(), stdio: 'pipe' });
    } catch (error) {
      throw new Error(`npm run ${script} failed:\n${error.stdout}${error.stderr}`);
    }
  }
}

// Packs `from` (this tree by default) into a new temp dir; returns the .tgz path.
function pack(t, from = repo) {
  if (from === repo) ensurePrebuilds();
  const dest = tempDir(t, 'brindlecot-pack-');
  const [info] = JSON.parse(npm(['pack', '--json', '--pack-destination', dest], from));
  return path.join(dest, info.filename);
}

// The tarball's entries, without the "package/" prefix, sorted.
function entries(tarball) {
  return execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line && !line.endsWith('/'))
    .map((line) => line.replace(/^package\//, ''))
    .sort();
}

// An empty project with the tarball installed; returns its folder.
function install(t, tarball) {
  const dir = tempDir(t, 'brindlecot-user-');
  fs.writeFileSync(
    path.join(dir, 'package.json'),
    `${JSON.stringify({ name: 'brindlecot-user', version: '1.0.0', private: true }, null, 2)}\n`,
  );
  npm(['install', '--no-audit', '--no-fund', '--prefer-offline', tarball], dir);
  return dir;
}

module.exports = { repo, windowsBinary, prebuilds, npm, tempDir, pack, entries, install };
