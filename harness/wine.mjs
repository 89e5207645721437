// Wine as a value, so that several Wines serve one rig side by side:
//   { name, loader, server, root, tmpDirs?, prefix, stateDir, env,
//     prefixSetup?, command(argv) }
// loader and server are the wine64 and wineserver programs as Wine sees them;
// root is the file system root Wine runs in ('/' for the system's own Wine),
// and tmpDirs the folders its /tmp and $TMPDIR are, seen from outside
// (default: those paths under root);
// prefixSetup lists the commands a new prefix also needs after wineboot;
// command turns an argv into the argv to spawn (the identity for the system's
// Wine; a Wine in a root of its own wraps it). Every Wine keeps its own prefix
// and its own kept-alive wineserver; one Wine process prints at a time within
// a prefix (two at once corrupt each other's jobs).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { isAlive, readPid, run, runBounded, runningPid, startDaemon, step, waitFor } from './proc.mjs';

export const toWindowsPath = (linuxPath) => `Z:${path.resolve(linuxPath).replaceAll('/', '\\')}`;

// The environment every process of a Wine gets. Its spooler finds the rig's
// cupsd through CUPS_SERVER. Mono and Gecko are disabled: wineboot would
// otherwise try to download and install them.
export const wineVars = (prefix, cupsSocket) => ({
  WINEPREFIX: prefix,
  CUPS_SERVER: cupsSocket,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
});

// Debian 12's Wine 8, installed on the system (scripts/setup-system.sh).
export function wine8(rigDir, { cupsSocket }) {
  const stateDir = path.join(rigDir, 'wine8');
  const prefix = path.join(stateDir, 'prefix');
  return {
    name: 'wine8',
    loader: '/usr/lib/wine/wine64',
    server: '/usr/lib/wine/wineserver',
    root: '/',
    prefix,
    stateDir,
    env: wineVars(prefix, cupsSocket),
    command: (argv) => argv,
  };
}

const envOf = (wine, extra = {}) => ({ ...process.env, ...wine.env, ...extra });
const spawnArgs = (wine, argv) => {
  const [file, ...args] = wine.command(argv);
  return [file, args];
};
const serverPidFile = (wine) => path.join(wine.stateDir, 'wineserver.pid');
const readyMarker = (wine) => path.join(wine.prefix, '.rig-ready');

// Makes the prefix once and reuses it. It is finished (wineserver -w) before
// anything runs in it: several processes starting on a half-made prefix fail.
export function ensurePrefix(wine) {
  if (fs.existsSync(readyMarker(wine))) return wine.prefix;
  step(`creating the ${wine.name} prefix (first time, ~15 s)`);
  fs.rmSync(wine.prefix, { recursive: true, force: true });
  fs.mkdirSync(wine.prefix, { recursive: true });
  const env = envOf(wine);
  run(...spawnArgs(wine, [wine.loader, 'wineboot', '-i']), { env });
  for (const argv of wine.prefixSetup ?? []) run(...spawnArgs(wine, argv), { env });
  // node.exe refuses to start on Wine's default Windows version.
  run(...spawnArgs(wine, [wine.loader, 'winecfg', '/v', 'win10']), { env });
  run(...spawnArgs(wine, [wine.server, '-w']), { env });
  fs.writeFileSync(readyMarker(wine), `${new Date().toISOString()}\n`);
  return wine.prefix;
}

// Where wineserver puts its socket: a folder named after the prefix's device
// and inode, under /tmp/.wine-UID upstream, and in Debian's build under
// $TMPDIR/NAME (/tmp without TMPDIR), NAME written to <prefix>/wineserver.
export function serverSocketCandidates(wine) {
  const st = fs.statSync(wine.prefix);
  const leaf = `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
  const tmps = wine.tmpDirs ?? [...new Set(['/tmp', envOf(wine).TMPDIR || '/tmp'])].map((d) => path.join(wine.root, d));
  let name = '';
  try {
    name = fs.readFileSync(path.join(wine.prefix, 'wineserver'), 'utf8').trim();
  } catch {}
  return tmps.flatMap((tmp) => [`.wine-${process.getuid()}`, ...(name ? [name] : [])]
    .map((base) => path.join(tmp, base, leaf, 'socket')));
}

const serverSocketExists = (wine) => serverSocketCandidates(wine).some((socket) => fs.existsSync(socket));

// One wineserver for the whole run (-p: never exit on idle), so processes
// started one after another do not each pay for a new server.
export async function startWineserver(wine) {
  const running = readPid(serverPidFile(wine));
  if (isAlive(running)) return running;
  step(`starting the ${wine.name} wineserver`);
  // -f keeps it in the foreground, so the PID we record is the server itself.
  const [file, args] = spawnArgs(wine, [wine.server, '-f', '-p']);
  const pid = startDaemon(file, args, {
    pidFile: serverPidFile(wine), logFile: path.join(wine.stateDir, 'wineserver.log'), env: envOf(wine),
  });
  await waitFor(`${wine.name} wineserver socket`, () => {
    if (!isAlive(pid)) throw new Error(`${wine.name} wineserver exited`);
    return serverSocketExists(wine);
  });
  // The first process on a new server also starts Wine's own services (~0.3 s);
  // pay that here rather than in the first test, and keep those services out
  // of a test's process group, which a timeout kills.
  await runWindowsExe(wine, 'cmd', ['/c', 'exit'], { timeoutMs: 60000 });
  return pid;
}

// -k ends the server and every Wine process of the prefix with it.
export async function stopWineserver(wine) {
  const pid = readPid(serverPidFile(wine));
  if (isAlive(pid)) {
    spawn(...spawnArgs(wine, [wine.server, '-k']), { env: envOf(wine), stdio: 'ignore' });
    try {
      await waitFor(`${wine.name} wineserver ${pid} to exit`, () => !isAlive(pid), 10000);
    } catch {
      process.kill(pid, 'SIGKILL');
    }
  }
  fs.rmSync(serverPidFile(wine), { force: true });
  return pid;
}

export const wineserverPid = (wine) => runningPid(serverPidFile(wine));

let runCount = 0;

function runOnce(wine, exe, args, { env, cwd, timeoutMs }) {
  const outDir = path.join(wine.stateDir, 'out');
  fs.mkdirSync(outDir, { recursive: true });
  // Windows programs under Wine cannot write to a Unix pipe (node.exe fails
  // with EBADF at its first console.log), so stdout and stderr go to a file.
  const outFile = path.join(outDir, `run-${process.pid}-${++runCount}.log`);
  const [file, argv] = spawnArgs(wine, [wine.loader, exe, ...args]);
  return runBounded(file, argv, { env, cwd, timeoutMs, outFile });
}

// Runs a Windows program under `wine` and returns { code, output, timedOut }
// with stdout and stderr interleaved in output. env is merged over the Wine's.
export async function runWindowsExe(wine, exe, args = [], { env = {}, cwd, timeoutMs = 120000 } = {}) {
  const opts = { env: envOf(wine, env), cwd, timeoutMs };
  const first = await runOnce(wine, exe, args, opts);
  // Rarely the loader fails with STATUS_DLL_NOT_FOUND before the program runs; a rerun works.
  if (first.code !== 0 && /failed to open .*c0000135/.test(first.output)) return runOnce(wine, exe, args, opts);
  return first;
}
