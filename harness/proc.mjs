// Process helpers: synchronous commands, and background servers tracked by
// PID file.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';

export function run(cmd, args, { env, cwd } = {}) {
  const r = spawnSync(cmd, args, { env, cwd, encoding: 'utf8' });
  if (r.error) throw r.error;
  if (r.status !== 0) {
    throw new Error(`${cmd} ${args.join(' ')} exited ${r.status ?? r.signal}\n${r.stdout}${r.stderr}`);
  }
  return r.stdout;
}

export function isAlive(pid) {
  if (!pid) return false;
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  // A zombie still answers kill(0); it is not a running server.
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

export function readPid(pidFile) {
  try {
    return Number(fs.readFileSync(pidFile, 'utf8').trim()) || 0;
  } catch {
    return 0;
  }
}

// The PID in pidFile if that process runs, else 0.
export const runningPid = (pidFile) => (isAlive(readPid(pidFile)) ? readPid(pidFile) : 0);

// Starts a long-lived server detached from this process, so that `start` can
// exit and a later `stop` finds it by the PID written to pidFile. extraFds:
// descriptors of this process the server gets as fd 3 and on.
export function startDaemon(cmd, args, { pidFile, logFile, env, cwd, extraFds = [] }) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn(cmd, args, { env, cwd, detached: true, stdio: ['ignore', log, log, ...extraFds] });
  fs.closeSync(log);
  child.unref();
  fs.writeFileSync(pidFile, `${child.pid}\n`);
  return child.pid;
}

// Runs a program to its end, or kills its whole process group (a test
// runner's children too) after timeoutMs. Output goes to outFile when given
// (Windows programs under Wine cannot write to a pipe), else through pipes;
// stdout and stderr interleaved either way. Resolves { code, signal, output,
// timedOut }: code is null when a signal (its name in signal) ended it.
export function runBounded(file, args, { env, cwd, timeoutMs, outFile }) {
  const out = outFile ? fs.openSync(outFile, 'w') : 'pipe';
  const child = spawn(file, args, { env, cwd, detached: true, stdio: ['ignore', out, out] });
  if (outFile) fs.closeSync(out);
  let output = '';
  child.stdout?.on('data', (chunk) => (output += chunk));
  child.stderr?.on('data', (chunk) => (output += chunk));
  return new Promise((resolve, reject) => {
    let timedOut = false;
    const timer = timeoutMs && setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
    }, timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (outFile) {
        output = fs.readFileSync(outFile, 'utf8');
        fs.rmSync(outFile, { force: true });
      }
      resolve({ code, signal, output, timedOut });
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, test, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Stops the server whose PID is in pidFile: SIGTERM, then SIGKILL if it lingers.
export async function stopDaemon(pidFile, timeoutMs = 5000) {
  const pid = readPid(pidFile);
  if (isAlive(pid)) {
    process.kill(pid, 'SIGTERM');
    try {
      await waitFor(`PID ${pid} to exit`, () => !isAlive(pid), timeoutMs);
    } catch {
      process.kill(pid, 'SIGKILL');
      await waitFor(`PID ${pid} to die`, () => !isAlive(pid), 2000);
    }
  }
  fs.rmSync(pidFile, { force: true });
  return pid;
}

// Progress goes to stderr, so that a command can print its result cleanly on stdout.
export function step(message) {
  process.stderr.write(`rig: ${message}\n`);
}
