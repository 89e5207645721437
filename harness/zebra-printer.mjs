// Loopback label printers that answer a status query as a Zebra does. A
// printer application asks `~HQES` and `~HS` over a connection of its own
// before it answers a printer query, and waits up to 10 s for the reply: a
// printer that never answers slows every query down. Each other connection
// is one job, stored as the loopback printer stores it (job-<seq>.part while
// it arrives, job-<seq>.bin once closed), so harness/jobs.js reads it; a
// connection that carries status queries and nothing else is not a job.
//
// Run as a script it is the server for every printer named:
//   node zebra-printer.mjs DIR NAME...
// (DIR/NAME/jobs, DIR/NAME/status.json; the ports in DIR/ports.json).
// Imported, it starts and stops that server and sets what a printer reports.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { jobRecorder } from './loopback-printer.mjs';
import { isAlive, readPid, runningPid, startDaemon, step, stopDaemon, waitFor } from './proc.mjs';

// The ~HQES error bits a test can raise.
export const ERRORS = { mediaOut: 0x1, ribbonOut: 0x2, headOpen: 0x4, paused: 0x10000 };

const jobsDirOf = (dir, name) => path.join(dir, name, 'jobs');
const statusFile = (dir, name) => path.join(dir, name, 'status.json');
// Whether its port is closed now, as the printer last did it: { down }.
const portFile = (dir, name) => path.join(dir, name, 'port-state.json');

function readStatus(dir, name) {
  try {
    return JSON.parse(fs.readFileSync(statusFile(dir, name), 'utf8'));
  } catch {
    return {};
  }
}

function writeAtomically(file, value) {
  fs.writeFileSync(`${file}.tmp`, `${JSON.stringify(value)}\n`);
  fs.renameSync(`${file}.tmp`, file);
}

// Sets what printer `name` reports from its next status query on:
// { mediaOut, ribbonOut, headOpen, paused } (missing: false); down: its port
// refuses connections (within DOWN_POLL_MS), as a printer switched off.
export function setZebraStatus(dir, name, status) {
  for (const key of Object.keys(status)) {
    if (!(key in ERRORS) && key !== 'down') throw new Error(`no such Zebra status: ${key}`);
  }
  writeAtomically(statusFile(dir, name), status);
}

// Resolves once printer `name`'s port is as `status` wants it: closed when
// it is down, open again when not.
export function zebraPortAsSet(dir, name, status) {
  const down = Boolean(status.down);
  return waitFor(`the Zebra printer ${name}'s port to be ${down ? 'closed' : 'open'}`, () => {
    try {
      return JSON.parse(fs.readFileSync(portFile(dir, name), 'utf8')).down === down;
    } catch {
      return false;
    }
  });
}

const hex8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');

// A Zebra's answers, framed by STX and ETX.
function answer(command, status) {
  const errors = Object.entries(ERRORS).reduce((mask, [key, bit]) => (status[key] ? mask | bit : mask), 0);
  if (command === '~HQES') {
    return `\x02\r\n\r\n  PRINTER STATUS\r\n   ERRORS:         ${errors ? 1 : 0} 00000000 ${hex8(errors)}\r\n`
      + `   WARNINGS:       0 00000000 00000000\r\n\x03\r\n`;
  }
  return `\x02030,${status.mediaOut ? 1 : 0},${status.paused ? 1 : 0},1229,000,0,0,0,000,0,0,0\x03\r\n`
    + `\x02000,0,${status.headOpen ? 1 : 0},${status.ribbonOut ? 1 : 0},0,2,4,0,00000000,1,000\x03\r\n\x021234,0\x03\r\n`;
}

export const DOWN_POLL_MS = 100;

const COMMANDS = ['~HQES', '~HS'];
const SEPARATORS = new Set(['\r', '\n', ' ']);

// Splits what a connection sent so far into the status commands it holds;
// null once it holds anything else, which makes the connection a job.
function statusCommands(text) {
  const found = [];
  for (let i = 0; i < text.length;) {
    if (SEPARATORS.has(text[i])) {
      i++;
      continue;
    }
    const rest = text.slice(i);
    const command = COMMANDS.find((c) => rest.startsWith(c));
    if (command) {
      found.push(command);
      i += command.length;
    } else if (COMMANDS.some((c) => c.startsWith(rest))) {
      break; // a command still arriving
    } else {
      return null;
    }
  }
  return found;
}

function servePrinter(dir, name) {
  const nextJob = jobRecorder(jobsDirOf(dir, name));
  const server = net.createServer((socket) => {
    let pending = Buffer.alloc(0); // until the connection shows what it is
    let queries = 0; // status commands answered
    let job = null;
    const startJob = () => {
      job = nextJob();
      job.write(pending);
    };
    socket.on('data', (chunk) => {
      if (job) {
        job.write(chunk);
        return;
      }
      pending = Buffer.concat([pending, chunk]);
      const commands = statusCommands(pending.toString('latin1'));
      if (!commands) {
        startJob();
        return;
      }
      const status = readStatus(dir, name);
      for (const command of commands.slice(queries)) socket.write(answer(command, status));
      queries = commands.length;
    });
    socket.on('error', (err) => console.error(`${name}: ${err.message}`));
    socket.on('close', () => {
      // Status queries alone are no job; an empty connection is one (a
      // printer application opens the device for a job it then drops).
      if (!job && queries === 0) startJob();
      if (!job) {
        console.log(`${name}: a status query (${queries} commands)`);
        return;
      }
      job.close();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    // A closed listener keeps the port number for the next listen.
    let down = false;
    writeAtomically(portFile(dir, name), { down });
    setInterval(() => {
      const wanted = Boolean(readStatus(dir, name).down);
      if (wanted === down) return;
      down = wanted;
      if (down) {
        server.close();
        writeAtomically(portFile(dir, name), { down });
      } else {
        server.listen(port, '127.0.0.1', () => writeAtomically(portFile(dir, name), { down: false }));
      }
    }, DOWN_POLL_MS);
    resolve(port);
  }));
}

async function serve(dir, names) {
  const ports = {};
  for (const name of names) ports[name] = await servePrinter(dir, name);
  // Written last and atomically: its presence means every port accepts.
  fs.writeFileSync(path.join(dir, 'ports.json.tmp'), `${JSON.stringify(ports)}\n`);
  fs.renameSync(path.join(dir, 'ports.json.tmp'), path.join(dir, 'ports.json'));
  process.on('SIGTERM', () => process.exit(0));
}

// The printers' server in `dir`: its PID file, log and ports.
export function zebraOf(dir) {
  return {
    dir,
    pidFile: path.join(dir, 'zebra-printer.pid'),
    logFile: path.join(dir, 'zebra-printer.log'),
    portsFile: path.join(dir, 'ports.json'),
    jobsDir: (name) => jobsDirOf(dir, name),
  };
}

const readPorts = ({ portsFile }) => {
  try {
    return JSON.parse(fs.readFileSync(portsFile, 'utf8'));
  } catch {
    return null;
  }
};

// Starts the server for `names` (reusing one that runs) and returns
// { pid, ports: { NAME: port } }. wrap: the argv that runs it elsewhere (in
// a network namespace, say).
export async function startZebraPrinters(zebra, names, { wrap = [] } = {}) {
  const running = readPid(zebra.pidFile);
  if (isAlive(running) && readPorts(zebra)) return { pid: running, ports: readPorts(zebra) };
  step(`starting Zebra printers ${names.join(', ')}`);
  fs.mkdirSync(zebra.dir, { recursive: true });
  fs.rmSync(zebra.portsFile, { force: true });
  for (const name of names) {
    fs.mkdirSync(zebra.jobsDir(name), { recursive: true });
    setZebraStatus(zebra.dir, name, {});
  }
  const argv = [...wrap, process.execPath, fileURLToPath(import.meta.url), zebra.dir, ...names];
  const pid = startDaemon(argv[0], argv.slice(1), { pidFile: zebra.pidFile, logFile: zebra.logFile });
  const ports = await waitFor('Zebra printers to listen', () => {
    if (!isAlive(pid)) throw new Error(`Zebra printers exited; see ${zebra.logFile}`);
    return readPorts(zebra);
  });
  return { pid, ports };
}

export async function stopZebraPrinters(zebra) {
  const pid = await stopDaemon(zebra.pidFile);
  fs.rmSync(zebra.portsFile, { force: true });
  return pid;
}

export const zebraPid = (zebra) => runningPid(zebra.pidFile);

if (process.argv[1] === fileURLToPath(import.meta.url)) serve(process.argv[2], process.argv.slice(3));
