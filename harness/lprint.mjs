// Printer applications in a rig: Debian's LPrint with a ZPL and an EPL
// printer, each on a loopback printer that answers status queries as a Zebra
// does, and a cupsd of their own with queues that point at LPrint.
//
// LPrint 1.1.0 listens on 0.0.0.0 whatever it is told, so it runs in a
// network namespace of its own (it is that namespace's first process), with
// its Zebra printers beside it on that namespace's loopback. A relay makes its
// port reachable on the machine's 127.0.0.1 under the same number, so its
// printer URIs read the same from both sides, and the module under test and
// cupsd's backends reach them without an interface or route added to the
// machine. LPrint runs as nobody, with its state (HOME, XDG_DATA_HOME), spool,
// log and socket folder (TMPDIR) in a folder of the rig, made fresh on each
// start: it would otherwise bring back printers whose devices were on the
// ports of an earlier run.
//
//   node harness/lprint.mjs start [--dir DIR]   prints the description
//   node harness/lprint.mjs stop [--dir DIR]
// DIR is the rig's folder (default .rig); startRig(dir, { printerApps: true })
// starts it with the rest of the rig.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cupsBaseDir, cupsOf, cupsPid, reachableByOthers, startCups, stopCups } from './cups.mjs';
import jobs from './jobs.js';
import { reserveRelayPort, startRelay } from './netns-relay.mjs';
import paths from './paths.js';
import { isAlive, readPid, run, runningPid, startDaemon, step, stopDaemon, waitFor } from './proc.mjs';
import {
  setZebraStatus, startZebraPrinters, stopZebraPrinters, zebraOf, zebraPid, zebraPortAsSet,
} from './zebra-printer.mjs';

// LPrint's printers: the model each is added with and the format it takes.
export const LPRINT_PRINTERS = {
  zpl: { driver: 'zpl_4inch-203dpi-dt', format: 'application/vnd.zebra-zpl' },
  epl: { driver: 'epl2_4inch-203dpi-dt', format: 'application/vnd.eltron-epl' },
};

// The queues of the printer applications' cupsd. `driverless` is what a user
// gets today (-m everywhere): cupsd sends a raw job on as
// application/octet-stream, which LPrint drops. The others have no driver
// and pass their printer's language through, because this cupsd knows the
// two types (brindlecot-labels.types in its ServerRoot).
export const LPRINT_QUEUES = {
  driverless: { name: 'brindlecot-lprint-driverless', printer: 'zpl', everywhere: true },
  zpl: { name: 'brindlecot-lprint-zpl', printer: 'zpl' },
  epl: { name: 'brindlecot-lprint-epl', printer: 'epl' },
};

// A label in each printer's language, then every byte value, so that
// nothing on the way may read it as text.
const ALL_BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
export const LABELS = {
  zpl: Buffer.concat([Buffer.from('^XA^FO50,50^A0N,40,40^FDbrindlecot^FS^XZ\n'), ALL_BYTES]),
  epl: Buffer.concat([Buffer.from('N\nA50,50,0,3,1,1,N,"brindlecot"\nP1\n'), ALL_BYTES]),
};

// ipptool -t against `uri` with the test file `testFile` (-d name=value for
// each of `vars`, and `data` as the file it sends); the attributes it
// displays, in order, as [name, value] pairs.
export function ipptool(uri, testFile, { vars = {}, data } = {}) {
  const dir = data && fs.mkdtempSync(path.join(os.tmpdir(), 'brindlecot-ipptool-'));
  try {
    const file = dir && path.join(dir, 'document');
    if (file) fs.writeFileSync(file, data);
    const args = ['-t', ...Object.entries(vars).flatMap(([k, v]) => ['-d', `${k}=${v}`]),
      ...(file ? ['-f', file] : []), uri, testFile];
    const out = execFileSync('ipptool', args, { encoding: 'utf8' });
    return [...out.matchAll(/^\s+([\w-]+) \([^)]*\) = (.*)$/gm)].map((m) => [m[1], m[2]]);
  } finally {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The jobs that `getJobsFile`, a Get-Jobs test for ipptool, lists at `uri`,
// as { id, state, reasons }.
export function ippJobs(uri, getJobsFile) {
  const list = [];
  for (const [name, value] of ipptool(uri, getJobsFile)) {
    if (name === 'job-id') list.push({ id: Number(value) });
    else if (name === 'job-state') list.at(-1).state = value;
    else if (name === 'job-state-reasons') list.at(-1).reasons = value.split(',');
  }
  return list;
}

const USER = 'nobody';
const GROUP = 'nogroup';
const SUN_PATH_MAX = 107;

const appsDir = (rigDir) => path.join(path.resolve(rigDir), 'printer-apps');

// Whether others can reach `dir` once it is made (as 0755): the same answer
// before a start and after it, so that stop finds what start made.
function reachableOnceMade(dir) {
  let at = path.resolve(dir);
  while (!fs.existsSync(at) && at !== path.dirname(at)) at = path.dirname(at);
  return reachableByOthers(at);
}

let ids;
const userIds = () => (ids ??= { uid: Number(run('id', ['-u', USER]).trim()), gid: Number(run('id', ['-g', USER]).trim()) });

// LPrint's own folder. In the rig when its user can reach it there and its
// socket path (TMPDIR/lprint<uid>.sock) fits a unix socket address; else
// beside cupsd's folders, for the same reasons (a private TMPDIR, a long path).
function lprintHome(rigDir) {
  const inRig = path.join(appsDir(rigDir), 'lprint');
  const socket = path.join(inRig, 'tmp', `lprint${userIds().uid}.sock`);
  if (reachableOnceMade(appsDir(rigDir)) && socket.length <= SUN_PATH_MAX) return inRig;
  const rigId = crypto.createHash('sha256').update(path.resolve(rigDir)).digest('hex').slice(0, 12);
  return path.join(cupsBaseDir(), `brindlecot-lprint-${rigId}`);
}

export function printerAppsOf(rigDir) {
  const dir = appsDir(rigDir);
  const home = lprintHome(rigDir);
  return {
    dir,
    home,
    saved: path.join(dir, 'printer-apps.json'),
    lprint: { pidFile: path.join(dir, 'lprint.pid'), logFile: path.join(home, 'lprint.log'), outFile: path.join(dir, 'lprint.out') },
    relay: { pidFile: path.join(dir, 'relay.pid'), logFile: path.join(dir, 'relay.log') },
    zebra: zebraOf(path.join(dir, 'zebra')),
    cups: cupsOf(dir),
  };
}

function lprintEnv(home) {
  return {
    PATH: '/usr/sbin:/usr/bin:/sbin:/bin',
    LANG: 'C.UTF-8',
    HOME: path.join(home, 'state'),
    XDG_DATA_HOME: path.join(home, 'state'),
    TMPDIR: path.join(home, 'tmp'),
    // No system bus, so no DNS-SD: a system avahi would otherwise announce
    // the printers on the machine's own network.
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
  };
}

const asUser = ['setpriv', `--reuid=${USER}`, `--regid=${GROUP}`, '--clear-groups', '--'];
// The argv that runs a command in LPrint's namespace.
const inNamespace = (pid) => ['nsenter', '-t', String(pid), '-n', '--'];

function freshHome(home) {
  for (const d of ['state', 'spool', 'tmp']) fs.rmSync(path.join(home, d), { recursive: true, force: true });
  const { uid, gid } = userIds();
  for (const d of ['', 'state', 'spool', 'tmp']) {
    fs.mkdirSync(path.join(home, d), { recursive: true, mode: 0o755 });
    fs.chownSync(path.join(home, d), uid, gid);
  }
}

const proc = (pid, what) => {
  try {
    return fs.readlinkSync(`/proc/${pid}/${what}`);
  } catch {
    return null; // gone, or between two programs
  }
};
const execName = (pid) => path.basename(proc(pid, 'exe') ?? '');
const nsOf = (pid) => proc(pid, 'ns/net');

async function answersHttp(port) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(2000) });
    await response.arrayBuffer();
    return response.status > 0;
  } catch {
    return false;
  }
}

// A queue of `cups` to the LPrint printer at `uri`: -m everywhere, or without
// a driver. abort-job, so that a failed job does not stop the queue for the next.
export function addLprintQueue(cups, name, uri, { everywhere = false } = {}) {
  run('lpadmin', ['-p', name, '-E', '-v', uri, ...(everywhere ? ['-m', 'everywhere'] : []),
    '-o', 'printer-error-policy=abort-job'], { env: cups.env() });
}

const TYPES = `# The label languages, so that this cupsd takes them as document formats and
# hands them on unchanged to a queue without a driver.
${Object.values(LPRINT_PRINTERS).map((p) => p.format).join('\n')}
`;

// From an empty folder each time, so that lpadmin makes each queue anew:
// cupsd 2.4.2 died once ("free(): corrupted unsorted chunks") while lpadmin
// pointed the queues and job history an earlier start had left at LPrint's
// new port.
async function startAppsCups(apps, printers) {
  await stopCups(apps.cups);
  fs.rmSync(apps.cups.dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(apps.cups.dir, 'root'), { recursive: true });
  fs.writeFileSync(path.join(apps.cups.dir, 'root', 'brindlecot-labels.types'), TYPES);
  // Keeps each job's end, which a test of a dropped job reads.
  const pid = await startCups(apps.cups, { extraConfig: 'PreserveJobHistory Yes\n' });
  for (const queue of Object.values(LPRINT_QUEUES)) {
    try {
      addLprintQueue(apps.cups, queue.name, printers[queue.printer].uri, queue);
    } catch (err) {
      if (isAlive(pid)) throw err;
      throw new Error(`cupsd died during ${err.message.split('\n')[0]}; see ${apps.cups.dir}/log/cupsd.out`);
    }
  }
  return pid;
}

// The live description of the printer applications from what start saved.
function describe(apps, saved) {
  const printers = Object.fromEntries(Object.entries(LPRINT_PRINTERS).map(([name, p]) => [name, {
    name,
    ...p,
    uri: `ipp://127.0.0.1:${saved.port}/ipp/print/${name}`,
    device: `socket://127.0.0.1:${saved.devicePorts[name]}`,
    jobsDir: apps.zebra.jobsDir(name),
  }]));
  const printer = (p) => printers[typeof p === 'string' ? p : p.name];
  return {
    ...saved,
    dir: apps.dir,
    home: apps.home,
    logFile: apps.lprint.logFile,
    systemUri: `ipp://127.0.0.1:${saved.port}/ipp/system`,
    printers,
    cups: apps.cups,
    queues: Object.fromEntries(Object.entries(LPRINT_QUEUES).map(([key, q]) => [key, q.name])),
    // The last job a printer has received, and the jobs after it (Buffers
    // in `data`), as harness/jobs.js's collectJobs waits for them.
    lastJob: (p) => jobs.lastJobSeq(printer(p).jobsDir),
    jobsAfter: async (p, seq, options) => (await jobs.collectJobs(printer(p).jobsDir, seq, options))
      .map((job) => ({ ...job, data: fs.readFileSync(job.file) })),
    // What a printer's next status answer says: { mediaOut, ribbonOut,
    // headOpen, paused }, or that it refuses connections (down); {} is
    // ready. Keys left out are false. Resolves once its port is as the
    // status wants it: closed when down, open again when not.
    setStatus: (p, status) => {
      setZebraStatus(apps.zebra.dir, printer(p).name, status);
      return zebraPortAsSet(apps.zebra.dir, printer(p).name, status);
    },
  };
}

export function printerAppsPids(rigDir) {
  const apps = printerAppsOf(rigDir);
  return {
    lprint: runningPid(apps.lprint.pidFile),
    'LPrint relay': runningPid(apps.relay.pidFile),
    'Zebra printers': zebraPid(apps.zebra),
    'printer apps cupsd': cupsPid(apps.cups),
  };
}

// The running printer applications of the rig in rigDir; throws when there
// are none or a part of them has stopped.
export function openPrinterApps(rigDir) {
  const apps = printerAppsOf(rigDir);
  let saved;
  try {
    saved = JSON.parse(fs.readFileSync(apps.saved, 'utf8'));
  } catch (error) {
    throw new Error(`no printer applications in ${apps.dir}: ${error.code ?? error.message}`);
  }
  const dead = Object.entries(saved.pids).filter(([, pid]) => !isAlive(pid)).map(([name]) => name);
  if (dead.length) throw new Error(`${dead.join(', ')} of the printer applications in ${apps.dir} not running`);
  return describe(apps, saved);
}

// What a suite against the printer applications needs: those of the rig its
// runner named (BRINDLECOT_RIG_DIR), or the reason to skip.
export function printerAppsSuite() {
  const rigDir = process.env.BRINDLECOT_RIG_DIR;
  if (!rigDir) return { skip: 'BRINDLECOT_RIG_DIR is not set: start a rig with --printer-apps and name its folder' };
  if (!fs.existsSync(printerAppsOf(rigDir).saved)) return { skip: `the rig in ${rigDir} has no printer applications` };
  return { skip: false, apps: openPrinterApps(rigDir) };
}

// Starts LPrint and its parts in the rig in rigDir, or returns those that run.
export async function startPrinterApps(rigDir) {
  try {
    return openPrinterApps(rigDir);
  } catch {}
  await stopPrinterApps(rigDir); // whatever is left of a broken start
  const apps = printerAppsOf(rigDir);
  try {
    fs.mkdirSync(apps.dir, { recursive: true });
    freshHome(apps.home);
    const reserved = await reserveRelayPort();
    const { port } = reserved.address();
    step(`starting LPrint in a network namespace of its own, port ${port}`);
    const env = lprintEnv(apps.home);
    let lprintPid;
    try {
      // lo is down in a new namespace; LPrint's devices are on it.
      lprintPid = startDaemon('unshare', ['-n', '--', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', ...asUser,
        'lprint', 'server', '-o', `server-port=${port}`, '-o', `spool-directory=${path.join(apps.home, 'spool')}`,
        '-o', `log-file=${apps.lprint.logFile}`, '-o', 'log-level=debug'],
      { pidFile: apps.lprint.pidFile, logFile: apps.lprint.outFile, env });
      // Until it has made its namespace and raised lo, nsenter would enter
      // the machine's: the relay would then feed its own listener.
      await waitFor('LPrint to start in its namespace', () => {
        if (!isAlive(lprintPid)) throw new Error(`LPrint exited; see ${apps.lprint.outFile}`);
        return execName(lprintPid) === 'lprint' && nsOf(lprintPid) !== nsOf('self');
      });
      startRelay(reserved, { wrap: inNamespace(lprintPid), pidFile: apps.relay.pidFile, logFile: apps.relay.logFile });
    } finally {
      reserved.close();
    }
    const zebra = await startZebraPrinters(apps.zebra, Object.keys(LPRINT_PRINTERS), { wrap: inNamespace(lprintPid) });
    await waitFor('LPrint to answer', async () => {
      if (!isAlive(lprintPid)) throw new Error(`LPrint exited; see ${apps.lprint.outFile} and ${apps.lprint.logFile}`);
      return answersHttp(port);
    }, 20000);
    for (const [name, p] of Object.entries(LPRINT_PRINTERS)) {
      // Through LPrint's unix socket, which only a client of its own user and
      // TMPDIR finds. Run in the namespace: a client that finds no server
      // starts one, and that one must not listen on the machine's addresses.
      run(inNamespace(lprintPid)[0], [...inNamespace(lprintPid).slice(1), ...asUser, 'lprint', 'add', '-d', name,
        '-m', p.driver, '-v', `socket://127.0.0.1:${zebra.ports[name]}`], { env });
    }
    const pids = {
      lprint: lprintPid, 'LPrint relay': readPid(apps.relay.pidFile), 'Zebra printers': zebra.pid,
    };
    const saved = { port, devicePorts: zebra.ports, pids };
    const described = describe(apps, saved);
    pids['printer apps cupsd'] = await startAppsCups(apps, described.printers);
    saved.startedAt = new Date().toISOString();
    fs.writeFileSync(apps.saved, `${JSON.stringify(saved, null, 2)}\n`);
    return describe(apps, saved);
  } catch (err) {
    step(`printer applications failed to start, stopping what runs: ${err.message.split('\n')[0]}`);
    await stopPrinterApps(rigDir);
    throw err;
  }
}

// Stops every part by its PID file; returns the PIDs stopped (0: was not
// running). The namespace ends with its last process.
export async function stopPrinterApps(rigDir) {
  const apps = printerAppsOf(rigDir);
  const stopped = printerAppsPids(rigDir);
  fs.rmSync(apps.saved, { force: true });
  if (stopped['printer apps cupsd']) step('stopping the printer applications\' cupsd');
  await stopCups(apps.cups);
  if (stopped.lprint) step('stopping LPrint');
  await stopDaemon(apps.lprint.pidFile);
  await stopDaemon(apps.relay.pidFile);
  await stopZebraPrinters(apps.zebra);
  return stopped;
}

async function main([command, ...rest]) {
  let dir = path.join(paths.REPO, '.rig');
  if (rest.length === 2 && rest[0] === '--dir') dir = rest[1];
  else if (rest.length) throw new Error(`unknown arguments ${rest.join(' ')}`);
  if (command === 'start') {
    const { printers, queues, systemUri, port, pids, cups } = await startPrinterApps(dir);
    console.log(JSON.stringify({ systemUri, port, printers, queues, cupsServer: cups.socket, pids }, null, 2));
  } else if (command === 'stop') {
    await stopPrinterApps(dir);
  } else {
    console.error('usage: node harness/lprint.mjs start [--dir DIR] | stop [--dir DIR]');
    process.exitCode = 2;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err) => {
    console.error(`printer-apps: ${err.message}`);
    process.exitCode = 1;
  });
}
