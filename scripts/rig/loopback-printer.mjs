// A loopback AppSocket (port-9100 style) printer: every TCP connection is one
// job. Bytes go to job-<seq>.part while the connection is open; the file is
// renamed to job-<seq>.bin when it closes, so a reader never sees half a job.
//
// Run as a script it is the server:  node loopback-printer.mjs JOBS_DIR PORT_FILE
// Imported, it starts and stops that server as a background process.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { RIG_DIR, step } from './paths.mjs';
import { isAlive, readPid, startDaemon, stopDaemon, waitFor } from './proc.mjs';

const PID_FILE = path.join(RIG_DIR, 'loopback-printer.pid');
const PORT_FILE = path.join(RIG_DIR, 'loopback-printer.port');
const LOG_FILE = path.join(RIG_DIR, 'loopback-printer.log');

function lastSeq(jobsDir) {
  let max = 0;
  for (const name of fs.readdirSync(jobsDir)) {
    const m = /^job-(\d+)\.(bin|part)$/.exec(name);
    if (m) max = Math.max(max, Number(m[1]));
  }
  return max;
}

function serve(jobsDir, portFile) {
  fs.mkdirSync(jobsDir, { recursive: true });
  // Numbering continues after a restart, so an old job is never overwritten.
  let seq = lastSeq(jobsDir);
  const server = net.createServer((socket) => {
    const name = `job-${String(++seq).padStart(6, '0')}`;
    const part = path.join(jobsDir, `${name}.part`);
    const fd = fs.openSync(part, 'w');
    socket.on('data', (chunk) => fs.writeSync(fd, chunk));
    socket.on('error', (err) => console.error(`${name}: ${err.message}`));
    // allowHalfOpen is off: when the sender shuts down its side we close ours,
    // which is what the CUPS socket backend waits for before it reports success.
    socket.on('close', () => {
      fs.closeSync(fd);
      fs.renameSync(part, path.join(jobsDir, `${name}.bin`));
    });
  });
  server.listen(0, '127.0.0.1', () => {
    // Written last and atomically: its presence means the port is accepting.
    fs.writeFileSync(`${portFile}.tmp`, `${server.address().port}\n`);
    fs.renameSync(`${portFile}.tmp`, portFile);
  });
  process.on('SIGTERM', () => process.exit(0));
}

const readPort = () => {
  try {
    return Number(fs.readFileSync(PORT_FILE, 'utf8')) || 0;
  } catch {
    return 0;
  }
};

// Returns { pid, port }; reuses a server that is already running.
export async function startLoopbackPrinter(jobsDir) {
  const running = readPid(PID_FILE);
  if (isAlive(running) && readPort()) return { pid: running, port: readPort() };
  step('starting loopback printer');
  fs.mkdirSync(jobsDir, { recursive: true });
  fs.rmSync(PORT_FILE, { force: true });
  const pid = startDaemon(process.execPath, [fileURLToPath(import.meta.url), jobsDir, PORT_FILE],
    { pidFile: PID_FILE, logFile: LOG_FILE });
  const port = await waitFor('loopback printer to listen', () => {
    if (!isAlive(pid)) throw new Error(`loopback printer exited; see ${LOG_FILE}`);
    return readPort();
  });
  return { pid, port };
}

export async function stopLoopbackPrinter() {
  const pid = await stopDaemon(PID_FILE);
  fs.rmSync(PORT_FILE, { force: true });
  return pid;
}

export const loopbackPid = () => (isAlive(readPid(PID_FILE)) ? readPid(PID_FILE) : 0);

if (process.argv[1] === fileURLToPath(import.meta.url)) serve(process.argv[2], process.argv[3]);
