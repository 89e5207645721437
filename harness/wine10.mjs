// Wine 10 beside the system: a Debian 13 (trixie) root with Wine 10 in the
// cache folder, built with mmdebstrap from the mirror the machine already
// uses, and Windows programs run in it in a private mount namespace. Nothing
// is installed into the system, and the system's libc stays as it is (Wine 10
// needs a newer one, which the root brings).
//
//   node harness/wine10.mjs              builds the root if it is missing and prints its path
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { hostsCacheDir } from './host-packages.mjs';
import paths from './paths.js';
import { step } from './proc.mjs';
import { wineVars } from './wine.mjs';

const WINE10_SUITE = 'trixie';
// Paths inside the root.
const WINE10_LOADER = '/usr/lib/wine/wine64';
const WINE10_SERVER = '/usr/lib/wine/wineserver';
// The print server's cupsd runs in the same root: cups brings the socket
// backend (cups-daemon has only ipp), gnutls-bin the certtool with which
// cupsd makes its self-signed certificate, passwd the test account below.
const PACKAGES = ['wine64', 'libcups2t64', 'cups', 'cups-daemon', 'cups-client', 'gnutls-bin', 'passwd'];
const KEYRING = '/usr/share/keyrings/debian-archive-keyring.gpg';
const READY = '.brindlecot-ready';
// An account that exists only in the root, for Basic authentication against
// that cupsd (its PAM reads the root's /etc/shadow); never on the machine.
export const TRIXIE_ACCOUNT = { user: 'brindlecot-till', password: 'till-2-passes' };

// Named after what goes in, so that a root made from another list is never
// taken for this one: a change builds a new root once.
const ROOT_RECIPE = crypto.createHash('sha256')
  .update(JSON.stringify({ PACKAGES, TRIXIE_ACCOUNT })).digest('hex').slice(0, 8);
const wine10RootDir = ({ cacheDir = paths.cacheDir() } = {}) => (
  path.join(cacheDir, 'wine10', `${WINE10_SUITE}-${ROOT_RECIPE}`));

// Why Wine 10 cannot run here, or '' when it can. Building the root and
// entering it (chroot, a mount namespace) need root.
function wine10Unavailable() {
  if (process.getuid?.() !== 0) return 'Wine 10 runs in a chroot, which needs root';
  for (const tool of ['mmdebstrap', 'unshare', 'chroot']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`], { env: sbinPathEnv() }).status !== 0) {
      return `${tool} is missing (scripts/setup-system.sh installs it)`;
    }
  }
  return '';
}

// The Debian mirror from the machine's own apt sources (deb822 first, then
// one-line), so the root comes from wherever this machine gets its packages.
function debianMirror(aptDir = '/etc/apt') {
  const uris = [];
  const dir = path.join(aptDir, 'sources.list.d');
  for (const name of fs.existsSync(dir) ? fs.readdirSync(dir).sort() : []) {
    if (!name.endsWith('.sources')) continue;
    for (const m of fs.readFileSync(path.join(dir, name), 'utf8').matchAll(/^URIs:\s*(.+)$/gm)) {
      uris.push(...m[1].trim().split(/\s+/));
    }
  }
  const list = path.join(aptDir, 'sources.list');
  if (fs.existsSync(list)) {
    for (const m of fs.readFileSync(list, 'utf8').matchAll(/^deb\s+(?:\[[^\]]*\]\s+)?(\S+)/gm)) uris.push(m[1]);
  }
  return uris.find((u) => !/security/.test(u)) ?? 'http://deb.debian.org/debian';
}

const sbinPathEnv = () => ({ ...process.env, PATH: `/usr/sbin:/sbin:${process.env.PATH ?? '/usr/bin:/bin'}` });

const pidAlive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code === 'EPERM';
  }
};

const sleepSync = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// A lock folder holding its owner's PID: one build at a time on a machine,
// and a lock whose owner died is taken over.
function withLock(lockDir, fn, { log, timeoutMs = 15 * 60 * 1000 }) {
  const end = Date.now() + timeoutMs;
  let told = 0;
  for (;;) {
    try {
      fs.mkdirSync(lockDir);
      fs.writeFileSync(path.join(lockDir, 'pid'), `${process.pid}\n`);
      break;
    } catch (err) {
      if (err.code !== 'EEXIST') throw err;
      let owner = 0;
      try {
        owner = Number(fs.readFileSync(path.join(lockDir, 'pid'), 'utf8'));
      } catch {}
      if (owner && !pidAlive(owner)) {
        fs.rmSync(lockDir, { recursive: true, force: true });
        continue;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${lockDir} (held by PID ${owner})`);
      if (owner && owner !== told) log(`waiting for PID ${(told = owner)}, which builds the Wine 10 root`);
      sleepSync(1000);
    }
  }
  try {
    return fn();
  } finally {
    fs.rmSync(lockDir, { recursive: true, force: true });
  }
}

// Returns the root's path, building it when it is missing (about a minute
// and 1.1 GB). It is built under a temporary name and renamed when complete,
// so an interrupted build is never mistaken for a root.
export function ensureWine10Root({ cacheDir = paths.cacheDir(), log = () => {}, mirror = debianMirror() } = {}) {
  const root = wine10RootDir({ cacheDir });
  if (fs.existsSync(path.join(root, READY))) return root;
  const why = wine10Unavailable();
  if (why) throw new Error(why);
  fs.mkdirSync(path.dirname(root), { recursive: true });
  return withLock(`${root}.lock`, () => {
    if (fs.existsSync(path.join(root, READY))) return root;
    const tmp = `${root}.tmp-${process.pid}`;
    fs.rmSync(tmp, { recursive: true, force: true });
    // A root left without its marker was not finished.
    fs.rmSync(root, { recursive: true, force: true });
    log(`building the Debian ${WINE10_SUITE} root with Wine 10 from ${mirror} (first time, about a minute)`);
    const started = Date.now();
    const r = spawnSync('mmdebstrap', [
      '--variant=minbase', '--mode=root', '--quiet',
      `--include=${PACKAGES.join(',')}`, `--keyring=${KEYRING}`,
      WINE10_SUITE, tmp, `deb ${mirror} ${WINE10_SUITE} main`,
    ], { encoding: 'utf8', env: sbinPathEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
    if (r.status !== 0) {
      fs.rmSync(tmp, { recursive: true, force: true });
      throw new Error(`mmdebstrap failed (${r.status ?? r.signal}):\n${r.stdout}${r.stderr}`.trimEnd());
    }
    const inTmp = (args, input) => spawnSync('chroot', [tmp, ...args], { input, encoding: 'utf8', env: sbinPathEnv() });
    const account = [
      inTmp(['useradd', '--no-create-home', '--shell', '/usr/sbin/nologin', TRIXIE_ACCOUNT.user]),
      inTmp(['chpasswd'], `${TRIXIE_ACCOUNT.user}:${TRIXIE_ACCOUNT.password}\n`),
    ].find((step) => step.status !== 0);
    if (account) {
      fs.rmSync(tmp, { recursive: true, force: true });
      throw new Error(`making the test account in the root failed:\n${account.stdout}${account.stderr}`.trimEnd());
    }
    // Asked of dpkg: wine itself cannot start in the root without /proc.
    const version = `wine64 ${spawnSync('chroot', [tmp, 'dpkg-query', '-W', '-f=${Version}', 'wine64'], {
      encoding: 'utf8', env: sbinPathEnv(),
    }).stdout.trim()}`;
    fs.writeFileSync(path.join(tmp, READY), `${version}\n`);
    fs.renameSync(tmp, root);
    log(`${version} root ready in ${((Date.now() - started) / 1000).toFixed(0)} s: ${root}`);
    return root;
  }, { log });
}

// Folders bound into the root at the same paths as outside, so that Z:\ paths
// and CUPS_SERVER mean the same on both sides. A folder inside another bound
// one comes with it.
function bindList(binds) {
  const dirs = [...new Set(binds.map((d) => path.resolve(d)))].sort();
  return dirs.filter((d) => !dirs.some((o) => o !== d && d.startsWith(`${o}/`)));
}

// In the new mount namespace: /dev and /proc (without /proc Wine cannot load
// ntdll.so), the binds, then exec so that the PID spawn returned becomes the
// program itself and can be stopped by it. chroot leaves the working folder,
// so the program goes back to the caller's (bound) one. The namespace, and
// every mount in it, ends with its last process; the system's mount table
// never sees them.
const ENTER = `set -e
R=$1; n=$2; shift 2; C=$(pwd)
mount --rbind /dev "$R/dev"
mount -t proc proc "$R/proc"
while [ "$n" -gt 0 ]; do mkdir -p "$R$1"; mount --bind "$1" "$R$1"; shift; n=$((n - 1)); done
exec chroot "$R" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$C" "$@"`;

// The command line that runs argv (paths inside the root) in the root, in
// the folder it is spawned in (a bound one).
export function wine10Command(root, argv, { binds = [] } = {}) {
  const dirs = bindList(binds);
  // mount --bind needs its source: a cleared cache has no hosts folder yet.
  for (const dir of dirs) fs.mkdirSync(dir, { recursive: true });
  return ['unshare', '-m', '--propagation', 'private', '--', 'sh', '-c', ENTER, 'wine10',
    root, String(dirs.length), ...dirs, ...argv];
}

// Wine 10 as a Wine value of the rig (see wine.mjs). The folders runs need
// are bound at their own paths: the rig folder (the prefix and the printer's
// jobs are in it), the repository, the host executables' cache, and /tmp
// and $TMPDIR (the cupsd socket folder, packed packages, and the wineserver
// socket, which is named after the prefix and so cannot meet another Wine's).
export function wine10(rigDir, { cupsSocket }) {
  const root = ensureWine10Root({ log: step });
  const stateDir = path.join(rigDir, 'wine10');
  const prefix = path.join(stateDir, 'prefix');
  const binds = [rigDir, paths.REPO, hostsCacheDir(), '/tmp', os.tmpdir()];
  return {
    name: 'wine10',
    loader: WINE10_LOADER,
    server: WINE10_SERVER,
    root,
    // Bound at its own path; Wine sees no TMPDIR (below).
    tmpDirs: ['/tmp'],
    prefix,
    stateDir,
    // The system's PATH and HOME would mislead Wine in the root; output goes to files.
    // Debian 13's Wine 10 aborts at start ("free(): invalid pointer") whenever
    // TMPDIR is set, whatever it names: it is left out (undefined: not passed).
    env: {
      ...wineVars(prefix, cupsSocket), PATH: '/usr/sbin:/usr/bin:/sbin:/bin', HOME: '/root', NO_COLOR: '1', TMPDIR: undefined,
    },
    // No display: the null driver also keeps "XDG_RUNTIME_DIR is invalid" out of every program's output.
    prefixSetup: [[WINE10_LOADER, 'reg', 'add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f']],
    command: (argv) => wine10Command(root, argv, { binds }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(ensureWine10Root({ log: (m) => process.stderr.write(`wine10: ${m}\n`) }));
}
