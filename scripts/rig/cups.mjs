// A private cupsd for the rig, reachable only through a unix socket in its own
// directory, so it neither needs nor disturbs the system's CUPS.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { RIG_DIR, step } from './paths.mjs';
import { isAlive, readPid, run, startDaemon, stopDaemon, waitFor } from './proc.mjs';

// Not inside the rig folder: cupsd hands spool files to backends running as
// lp, which cannot reach them below a private folder (a clone made in a
// mktemp -d folder is 0700), and the socket path must stay short. One folder
// per rig, named after it.
const rigId = crypto.createHash('sha256').update(RIG_DIR).digest('hex').slice(0, 12);
export const CUPS_DIR = path.join(os.tmpdir(), `brindlecot-cups-${rigId}`);
export const CUPS_SOCKET = path.join(CUPS_DIR, 'cups.sock');
const PID_FILE = path.join(CUPS_DIR, 'cupsd.pid');

function writeConfig() {
  for (const d of ['root', 'spool', 'spool/tmp', 'cache', 'state', 'log']) {
    fs.mkdirSync(path.join(CUPS_DIR, d), { recursive: true });
  }
  fs.chmodSync(CUPS_DIR, 0o755);
  // cupsd hands spool files to backends running as lp, so the spool must be readable.
  fs.chmodSync(path.join(CUPS_DIR, 'spool'), 0o755);
  fs.writeFileSync(path.join(CUPS_DIR, 'cupsd.conf'), `\
Listen ${CUPS_SOCKET}
WebInterface No
Browsing No
DefaultAuthType None
LogLevel warn
MaxJobs 0
PreserveJobFiles No
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
`);
  fs.writeFileSync(path.join(CUPS_DIR, 'cups-files.conf'), `\
ServerRoot ${CUPS_DIR}/root
RequestRoot ${CUPS_DIR}/spool
CacheDir ${CUPS_DIR}/cache
StateDir ${CUPS_DIR}/state
TempDir ${CUPS_DIR}/spool/tmp
AccessLog ${CUPS_DIR}/log/access_log
ErrorLog ${CUPS_DIR}/log/error_log
PageLog ${CUPS_DIR}/log/page_log
Printcap ${CUPS_DIR}/state/printcap
SystemGroup root
`);
}

export const cupsEnv = () => ({ ...process.env, CUPS_SERVER: CUPS_SOCKET });

function answers() {
  try {
    return run('lpstat', ['-r'], { env: cupsEnv() }).includes('scheduler is running');
  } catch {
    return false;
  }
}

export async function startCups() {
  if (isAlive(readPid(PID_FILE)) && answers()) return readPid(PID_FILE);
  step('starting private cupsd');
  writeConfig();
  fs.rmSync(CUPS_SOCKET, { force: true });
  const pid = startDaemon('cupsd', ['-f', '-c', path.join(CUPS_DIR, 'cupsd.conf'),
    '-s', path.join(CUPS_DIR, 'cups-files.conf')],
  { pidFile: PID_FILE, logFile: path.join(CUPS_DIR, 'log', 'cupsd.out') });
  await waitFor('cupsd to answer', () => {
    if (!isAlive(pid)) throw new Error(`cupsd exited; see ${CUPS_DIR}/log/`);
    return answers();
  });
  // Jobs left from an earlier run would otherwise be delivered among this run's.
  run('cancel', ['-a'], { env: cupsEnv() });
  return pid;
}

export const stopCups = () => stopDaemon(PID_FILE);
export const cupsPid = () => (isAlive(readPid(PID_FILE)) ? readPid(PID_FILE) : 0);

// A raw AppSocket queue: each job is one TCP connection carrying the bytes
// unchanged. Re-applied on every start: it points the queue at the current
// port, and enables it again if an earlier failure stopped it. abort-job drops
// a job whose delivery failed instead of stopping the queue (CUPS's default),
// which would hold every later job without any error reaching Wine.
export function ensureRawQueue(name, port) {
  const uri = `socket://127.0.0.1:${port}`;
  const env = cupsEnv();
  let current = '';
  try {
    current = run('lpstat', ['-v', name], { env }).trim().split(' ').at(-1);
  } catch {}
  if (current !== uri) {
    step(`pointing CUPS queue ${name} at ${uri}`);
    // Jobs still queued were meant for a listener that is gone.
    if (current) run('cancel', ['-a', name], { env });
  }
  run('lpadmin', ['-p', name, '-E', '-v', uri, '-o', 'printer-error-policy=abort-job'], { env });
}
