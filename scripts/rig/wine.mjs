// The rig's Wine prefix, a wineserver kept alive for the run, and running
// Windows programs (node.exe among them) in it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { CUPS_SOCKET } from './cups.mjs';
import { RIG_DIR, step } from './paths.mjs';
import { isAlive, readPid, run, startDaemon, waitFor } from './proc.mjs';

export const WINE = '/usr/lib/wine/wine64';
export const WINESERVER = '/usr/lib/wine/wineserver';
export const WINEPREFIX = path.join(RIG_DIR, 'wineprefix');
const READY = path.join(WINEPREFIX, '.rig-ready');
const SERVER_PID = path.join(RIG_DIR, 'wineserver.pid');
const OUT_DIR = path.join(RIG_DIR, 'out');

export const toWindowsPath = (linuxPath) => `Z:${path.resolve(linuxPath).replaceAll('/', '\\')}`;

// The environment every Wine process of the rig gets. Wine's spooler finds the
// private cupsd through CUPS_SERVER. Mono and Gecko are disabled: wineboot
// would otherwise try to download and install them.
export const WINE_VARS = {
  WINEPREFIX,
  CUPS_SERVER: CUPS_SOCKET,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
};

export const wineEnv = (extra = {}) => ({ ...process.env, ...WINE_VARS, ...extra });

// Makes the prefix once and reuses it. It is finished (wineserver -w) before
// anything runs in it: several processes starting on a half-made prefix fail.
export function ensurePrefix(env = wineEnv()) {
  if (fs.existsSync(READY)) return WINEPREFIX;
  step('creating Wine prefix (first time, ~15 s)');
  fs.rmSync(WINEPREFIX, { recursive: true, force: true });
  fs.mkdirSync(WINEPREFIX, { recursive: true });
  run(WINE, ['wineboot', '-i'], { env });
  // node.exe refuses to start on Wine's default Windows version.
  run(WINE, ['winecfg', '/v', 'win10'], { env });
  run(WINESERVER, ['-w'], { env });
  fs.writeFileSync(READY, `${new Date().toISOString()}\n`);
  return WINEPREFIX;
}

// Where wineserver puts its socket: a directory named after the prefix's device
// and inode, under /tmp/.wine-UID upstream, and under /tmp/NAME in Debian's
// build, which writes NAME to <prefix>/wineserver.
function serverSocketExists() {
  const st = fs.statSync(WINEPREFIX);
  const leaf = `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
  const bases = [`/tmp/.wine-${process.getuid()}`];
  try {
    bases.push(path.join('/tmp', fs.readFileSync(path.join(WINEPREFIX, 'wineserver'), 'utf8').trim()));
  } catch {}
  return bases.some((b) => fs.existsSync(path.join(b, leaf, 'socket')));
}

// One wineserver for the whole run (-p: never exit on idle), so processes
// started one after another do not each pay for a new server.
export async function startWineserver(env = wineEnv()) {
  const running = readPid(SERVER_PID);
  if (isAlive(running)) return running;
  step('starting wineserver');
  // -f keeps it in the foreground, so the PID we record is the server itself.
  const pid = startDaemon(WINESERVER, ['-f', '-p'], {
    pidFile: SERVER_PID, logFile: path.join(RIG_DIR, 'wineserver.log'), env,
  });
  await waitFor('wineserver socket', () => {
    if (!isAlive(pid)) throw new Error('wineserver exited');
    return serverSocketExists();
  });
  // The first process on a new server also starts Wine's own services (~0.3 s);
  // pay that here rather than in the first test, and keep those services out
  // of a test's process group, which a timeout kills.
  await runWindowsExe('cmd', ['/c', 'exit'], { timeoutMs: 60000 });
  return pid;
}

// -k ends the server and every Wine process of the prefix with it.
export async function stopWineserver(env = wineEnv()) {
  const pid = readPid(SERVER_PID);
  if (isAlive(pid)) {
    spawn(WINESERVER, ['-k'], { env, stdio: 'ignore' });
    try {
      await waitFor(`wineserver ${pid} to exit`, () => !isAlive(pid), 10000);
    } catch {
      process.kill(pid, 'SIGKILL');
    }
  }
  fs.rmSync(SERVER_PID, { force: true });
  return pid;
}

export const wineserverPid = () => (isAlive(readPid(SERVER_PID)) ? readPid(SERVER_PID) : 0);

let runCount = 0;

function runOnce(exe, args, { env, cwd, timeoutMs }) {
  fs.mkdirSync(OUT_DIR, { recursive: true });
  const outFile = path.join(OUT_DIR, `run-${process.pid}-${++runCount}.log`);
  // Windows programs under Wine cannot write to a Unix pipe (node.exe fails
  // with EBADF at its first console.log), so stdout and stderr go to a file.
  const out = fs.openSync(outFile, 'w');
  const child = spawn(WINE, [exe, ...args], {
    env, cwd, detached: true, stdio: ['ignore', out, out],
  });
  fs.closeSync(out);
  return new Promise((resolve, reject) => {
    let timedOut = false;
    // The whole process group: node.exe --test starts child processes of its own.
    const timer = timeoutMs && setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
    }, timeoutMs);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      const output = fs.readFileSync(outFile, 'utf8');
      fs.rmSync(outFile, { force: true });
      resolve({ code, output, timedOut });
    });
  });
}

// Runs a Windows program under Wine and returns { code, output, timedOut }
// with stdout and stderr interleaved in output. env is merged over wineEnv().
export async function runWindowsExe(exePath, args = [], { env = {}, cwd, timeoutMs = 120000 } = {}) {
  const opts = { env: wineEnv(env), cwd, timeoutMs };
  const first = await runOnce(exePath, args, opts);
  // Rarely the loader fails with STATUS_DLL_NOT_FOUND before the program runs; a rerun works.
  if (first.code !== 0 && /failed to open .*c0000135/.test(first.output)) return runOnce(exePath, args, opts);
  return first;
}

export const runNodeExe = (nodeExePath, args, options) => runWindowsExe(nodeExePath, args, options);
