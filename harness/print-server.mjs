// A print server for the rig: Debian 13's cupsd, run chrooted into the Debian
// 13 root of wine10.mjs in a private mount namespace (its PAM and its test
// account live in that root, never on the machine), listening on TCP on
// loopback with TLS on offer, reached through a delaying relay that stands
// for the network (delay-relay.mjs). Behind it, a loopback printer of its own
// under three raw queues and a class of them, open to everyone, and a queue
// whose policy asks for a password for everything, printer queries included.
// Beside the rig's Debian 12 cupsd, which stays as it is.
//
//   node harness/print-server.mjs start [--dir DIR] [--delay MS]   starts it, prints it, runs until Ctrl-C
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  accessLogOf, awaitCupsd, cupsBaseDir, cupsdArgs, makeCupsdFolders, writeCupsFilesConf,
} from './cups.mjs';
import { spawnDelayRelay, startDelayRelay } from './delay-relay.mjs';
import { loopbackOf, startLoopbackPrinter, stopLoopbackPrinter } from './loopback-printer.mjs';
import paths from './paths.js';
import { isAlive, readPid, run, runningPid, startDaemon, step, stopDaemon } from './proc.mjs';
import { ensureWine10Root, TRIXIE_ACCOUNT, wine10Command } from './wine10.mjs';

export const PRINT_SERVER_QUEUES = {
  members: ['brindlecot-till-1', 'brindlecot-till-2', 'brindlecot-till-3'],
  class: 'brindlecot-tills',
  auth: 'brindlecot-till-auth',
};
const AUTH_POLICY = 'brindlecot-valid-user';
const CUPSD = '/usr/sbin/cupsd';

// Its folders: cupsd's under /tmp or TMPDIR where lp's backends reach them
// (see cupsBaseDir) and short enough for a socket path; the printer's jobs and
// the saved state in the rig folder.
export function printServerOf(rigDir) {
  rigDir = path.resolve(rigDir);
  const own = path.join(rigDir, 'print-server');
  const rigId = crypto.createHash('sha256').update(own).digest('hex').slice(0, 12);
  const dir = path.join(cupsBaseDir(), `brindlecot-ps-${rigId}`);
  return {
    rigDir,
    own,
    dir,
    socket: path.join(dir, 'cups.sock'),
    pidFile: path.join(dir, 'cupsd.pid'),
    accessLog: path.join(dir, 'log', 'access_log'),
    // HOME for clients: libcups keeps what it learns of a server's
    // certificate under ~/.cups, and a new rig has a new certificate.
    home: path.join(dir, 'home'),
    stateFile: path.join(own, 'print-server.json'),
    printer: loopbackOf(own),
  };
}

const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer().once('error', reject).listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});

// cupsd's default policy as Debian ships it (so Cancel-Job asks for the owner
// or the system group), and a policy asking for a valid user for everything.
function writeConfig(ps, port, { tls }) {
  const { dir, socket } = ps;
  makeCupsdFolders(dir, ['home']);
  // Where cupsd makes its certificate and key when a client first asks for TLS.
  fs.mkdirSync(path.join(dir, 'root', 'ssl'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'cupsd.conf'), `\
Listen ${socket}
Listen 127.0.0.1:${port}
ServerAlias *
WebInterface No
Browsing No
DefaultAuthType Basic
DefaultEncryption IfRequested
LogLevel warn
AccessLogLevel all
MaxLogSize 0
MaxJobs 0
MaxClients 1000
PreserveJobFiles No
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy ${AUTH_POLICY}>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    AuthType Basic
    Require valid-user
    Order deny,allow
  </Limit>
</Policy>
`);
  writeCupsFilesConf(dir, tls ? '' : 'CreateSelfSignedCerts No\n');
}

// Over its socket, as root: cupsd takes the peer's credentials for the
// administration that asks for the system group.
const adminEnv = (ps) => ({ ...process.env, CUPS_SERVER: ps.socket, HOME: ps.home });
const admin = (ps, cmd, args) => run(cmd, args, { env: adminEnv(ps) });

async function startCupsd(ps, port, { tls }) {
  const root = ensureWine10Root({ log: step });
  writeConfig(ps, port, { tls });
  fs.rmSync(ps.socket, { force: true });
  const argv = wine10Command(root, [CUPSD, ...cupsdArgs(ps.dir)], { binds: [ps.dir] });
  // The root's own PATH and no TMPDIR: cupsd has its TempDir.
  const env = { PATH: '/usr/sbin:/usr/bin:/sbin:/bin', HOME: '/root', LANG: 'C' };
  const pid = startDaemon(argv[0], argv.slice(1), { env, pidFile: ps.pidFile, logFile: path.join(ps.dir, 'log', 'cupsd.out') });
  await awaitCupsd('the print server\'s cupsd', pid, ps.dir, adminEnv(ps), 30000);
  return pid;
}

function addQueues(ps, loopbackPort) {
  const uri = `socket://127.0.0.1:${loopbackPort}`;
  // abort-job: a failed delivery drops that job instead of stopping the queue.
  const queue = (name, ...more) => admin(ps, 'lpadmin',
    ['-p', name, '-E', '-v', uri, '-o', 'printer-error-policy=abort-job', ...more]);
  for (const member of PRINT_SERVER_QUEUES.members) {
    queue(member);
    admin(ps, 'lpadmin', ['-p', member, '-c', PRINT_SERVER_QUEUES.class]);
  }
  admin(ps, 'cupsenable', [PRINT_SERVER_QUEUES.class]);
  admin(ps, 'cupsaccept', [PRINT_SERVER_QUEUES.class]);
  queue(PRINT_SERVER_QUEUES.auth, '-o', `printer-op-policy=${AUTH_POLICY}`);
}

// Starts the print server of the rig in `rigDir`: its printer, its cupsd on a
// free port (the same one again after a stop) and the relay in front of it.
// `delayMs` and `handshake` are the relay's (delay-relay.mjs).
// `relayInProcess`: the relay runs in this process (a synchronous call here
// then stalls the link); by default it runs in a child of its own. `tls`
// false: a server that has no certificate and makes none, so that every
// attempt at TLS fails. Returns the object described in docs/testing.md;
// close() stops everything it started.
export async function startPrintServer(rigDir, { delayMs = 10, handshake = false, relayInProcess = false, tls = true } = {}) {
  const ps = printServerOf(rigDir);
  const started = Date.now();
  fs.mkdirSync(ps.own, { recursive: true });
  await stopPrintServer(rigDir); // whatever an earlier run left
  let relay;
  try {
    // A fresh server every time: an earlier run's jobs and certificate go.
    fs.rmSync(ps.dir, { recursive: true, force: true });
    const loopback = await startLoopbackPrinter(ps.printer);
    const port = await freePort();
    step('starting the print server\'s cupsd (Debian 13, chrooted)');
    await startCupsd(ps, port, { tls });
    addQueues(ps, loopback.port);
    relay = await (relayInProcess ? startDelayRelay : spawnDelayRelay)({ targetPort: port, delayMs, handshake });
    const saved = { port, tls, relayPort: relay.port, loopbackPort: loopback.port, loopbackPid: loopback.pid,
      relayPid: relay.pid, startedAt: new Date().toISOString() };
    fs.writeFileSync(ps.stateFile, `${JSON.stringify(saved, null, 2)}\n`);
    step(`print server ready in ${((Date.now() - started) / 1000).toFixed(1)} s: 127.0.0.1:${relay.port} (relay) -> 127.0.0.1:${port} (cupsd)`);
    return printServer(ps, saved, relay);
  } catch (err) {
    await relay?.close();
    await stopPrintServer(rigDir);
    throw err;
  }
}

function printServer(ps, saved, relay) {
  const { port } = saved;
  const hostPort = (direct) => `127.0.0.1:${direct ? port : relay.port}`;
  const server = {
    dir: ps.dir,
    jobsDir: ps.printer.jobsDir,
    socket: ps.socket,
    accessLog: ps.accessLog,
    home: ps.home,
    port,
    relayPort: relay.port,
    queues: PRINT_SERVER_QUEUES,
    user: TRIXIE_ACCOUNT.user,
    password: TRIXIE_ACCOUNT.password,
    // host:port as CUPS_SERVER and lp -h take it: the relay's, or cupsd's own.
    server: ({ direct = false } = {}) => hostPort(direct),
    uri(queue, { tls = false, direct = false } = {}) {
      const kind = queue === PRINT_SERVER_QUEUES.class ? 'classes' : 'printers';
      return `${tls ? 'ipps' : 'ipp'}://${hostPort(direct)}/${kind}/${encodeURIComponent(queue)}`;
    },
    // An environment for CUPS's tools and the C clients: the server, the
    // clients' HOME, and the account when `auth` is set.
    env({ direct = false, auth = false, encryption } = {}) {
      const env = { ...process.env, CUPS_SERVER: hostPort(direct), HOME: ps.home };
      delete env.CUPS_USER;
      delete env.CUPS_PASSWORD;
      if (encryption) env.CUPS_ENCRYPTION = encryption;
      if (auth) Object.assign(env, { CUPS_USER: TRIXIE_ACCOUNT.user, CUPS_PASSWORD: TRIXIE_ACCOUNT.password });
      return env;
    },
    // The link: hold(ms), drop(ms), resume(), cut(), setDelay(ms), counters().
    link: relay,
    pids: () => ({ cupsd: runningPid(ps.pidFile), loopbackPrinter: saved.loopbackPid, relay: relay.pid }),
    cupsdPid: () => runningPid(ps.pidFile),
    sigstop() {
      process.kill(readPid(ps.pidFile), 'SIGSTOP');
    },
    sigcont() {
      process.kill(readPid(ps.pidFile), 'SIGCONT');
    },
    // SIGTERM, then cupsd again on the same port, spool and state: the jobs it
    // saved come back.
    async restart() {
      await stopCupsd(ps);
      return startCupsd(ps, port, { tls: saved.tls });
    },
    // The two halves of a restart, for a test that acts in between.
    stopCupsd: () => stopCupsd(ps),
    startCupsd: () => startCupsd(ps, port, { tls: saved.tls }),
    // SIGHUP: cupsd reads its configuration again and closes every idle
    // connection; resolves once it answers again.
    async reload() {
      const pid = readPid(ps.pidFile);
      process.kill(pid, 'SIGHUP');
      await awaitCupsd('the print server\'s cupsd', pid, ps.dir, adminEnv(ps), 30000);
    },
    // A place in the access log, and the requests logged since (cups.mjs).
    ...accessLogOf(ps.accessLog),
    async close() {
      await relay.close();
      await stopPrintServer(ps.rigDir);
    },
  };
  return server;
}

// The bare C clients of bench/native, built with the machine's libcups when
// missing: { printJob, getJob } (see their sources for their arguments).
export function printServerClients() {
  const dir = path.join(paths.REPO, 'build-cups', 'bench');
  const clients = { printJob: path.join(dir, 'cups_print_job'), getJob: path.join(dir, 'cups_get_job') };
  if (!Object.values(clients).every((file) => fs.existsSync(file))) {
    run('bash', [path.join(paths.REPO, 'bench', 'native', 'build-cups.sh')]);
  }
  return clients;
}

async function stopCupsd(ps) {
  const pid = readPid(ps.pidFile);
  // A stopped cupsd cannot act on SIGTERM.
  if (isAlive(pid)) process.kill(pid, 'SIGCONT');
  return stopDaemon(ps.pidFile, 10000);
}

// Stops what the print server of `rigDir` runs, by its saved PIDs (a relay
// whose starter died has ended with it, but is stopped too if it lingers);
// returns those PIDs (0: was not running).
export async function stopPrintServer(rigDir) {
  const ps = printServerOf(rigDir);
  let saved = {};
  try {
    saved = JSON.parse(fs.readFileSync(ps.stateFile, 'utf8'));
  } catch {}
  const stopped = { relay: 0 };
  if (saved.relayPid && saved.relayPid !== process.pid && isAlive(saved.relayPid)) {
    try {
      // Only if that PID is still the relay.
      if (fs.readFileSync(`/proc/${saved.relayPid}/cmdline`, 'utf8').includes('delay-relay.mjs')) {
        process.kill(saved.relayPid, 'SIGTERM');
        stopped.relay = saved.relayPid;
      }
    } catch {}
  }
  stopped.cupsd = await stopCupsd(ps);
  stopped.loopbackPrinter = await stopLoopbackPrinter(ps.printer);
  fs.rmSync(ps.stateFile, { force: true });
  return stopped;
}

async function main([command, ...rest]) {
  let dir = path.join(paths.REPO, '.rig-print-server');
  let delayMs = 10;
  for (let i = 0; i < rest.length; i += 2) {
    if (rest[i] === '--dir') dir = rest[i + 1];
    else if (rest[i] === '--delay') delayMs = Number(rest[i + 1]);
    else throw new Error(`unknown argument ${rest[i]}`);
  }
  if (command !== 'start') {
    console.error('usage: node harness/print-server.mjs start [--dir DIR] [--delay MS]');
    process.exitCode = 2;
    return;
  }
  const server = await startPrintServer(dir, { delayMs });
  const { link, ...shown } = server;
  console.log(JSON.stringify({ ...shown, server: server.server(), pids: server.pids(),
    classUri: server.uri(server.queues.class), authUri: server.uri(server.queues.auth) }, null, 2));
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  setInterval(() => {}, 1 << 30);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err) => {
    console.error(`print server: ${err.message}`);
    process.exitCode = 1;
  });
}
