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
import { isAlive, readPid, runningPid, startDaemon, step, stopDaemon, waitFor } from './proc.mjs';

// The printer of the rig in rigDir.
export function loopbackOf(rigDir) {
  return {
    jobsDir: path.join(rigDir, 'jobs'),
    pidFile: path.join(rigDir, 'loopback-printer.pid'),
    portFile: path.join(rigDir, 'loopback-printer.port'),
    logFile: path.join(rigDir, 'loopback-printer.log'),
  };
}

function lastSeq(jobsDir) {
  let max = 0;
  for (const name of fs.readdirSync(jobsDir)) {
    const m = /^job-(\d+)\.(bin|part)$/.exec(name);
    if (m) max = Math.max(max, Number(m[1]));
  }
  return max;
}

// The jobs of `jobsDir`: each call begins the next one, { name, write(bytes),
// close() }. Numbering continues after a restart, so an old job is never
// overwritten.
export function jobRecorder(jobsDir) {
  fs.mkdirSync(jobsDir, { recursive: true });
  let seq = lastSeq(jobsDir);
  return () => {
    const name = `job-${String(++seq).padStart(6, '0')}`;
    const file = path.join(jobsDir, name);
    const fd = fs.openSync(`${file}.part`, 'w');
    return {
      name,
      write: (bytes) => fs.writeSync(fd, bytes),
      close: () => {
        fs.closeSync(fd);
        fs.renameSync(`${file}.part`, `${file}.bin`);
      },
    };
  };
}

function serve(jobsDir, portFile) {
  const nextJob = jobRecorder(jobsDir);
  const server = net.createServer((socket) => {
    const job = nextJob();
    socket.on('data', (chunk) => job.write(chunk));
    socket.on('error', (err) => console.error(`${job.name}: ${err.message}`));
    // allowHalfOpen is off: when the sender shuts down its side we close ours,
    // which is what the CUPS socket backend waits for before it reports success.
    socket.on('close', () => job.close());
  });
  server.listen(0, '127.0.0.1', () => {
    // Written last and atomically: its presence means the port is accepting.
    fs.writeFileSync(`${portFile}.tmp`, `${server.address().port}\n`);
    fs.renameSync(`${portFile}.tmp`, portFile);
  });
  process.on('SIGTERM', () => process.exit(0));
}

const readPort = ({ portFile }) => {
  try {
    return Number(fs.readFileSync(portFile, 'utf8')) || 0;
  } catch {
    return 0;
  }
};

// Returns { pid, port }; reuses a server that is already running.
export async function startLoopbackPrinter(printer) {
  const running = readPid(printer.pidFile);
  if (isAlive(running) && readPort(printer)) return { pid: running, port: readPort(printer) };
  step('starting loopback printer');
  fs.mkdirSync(printer.jobsDir, { recursive: true });
  fs.rmSync(printer.portFile, { force: true });
  const pid = startDaemon(process.execPath, [fileURLToPath(import.meta.url), printer.jobsDir, printer.portFile],
    { pidFile: printer.pidFile, logFile: printer.logFile });
  const port = await waitFor('loopback printer to listen', () => {
    if (!isAlive(pid)) throw new Error(`loopback printer exited; see ${printer.logFile}`);
    return readPort(printer);
  });
  return { pid, port };
}

export async function stopLoopbackPrinter(printer) {
  const pid = await stopDaemon(printer.pidFile);
  fs.rmSync(printer.portFile, { force: true });
  return pid;
}

export const loopbackPid = (printer) => runningPid(printer.pidFile);

if (process.argv[1] === fileURLToPath(import.meta.url)) serve(process.argv[2], process.argv[3]);
