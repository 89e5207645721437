// A private cupsd for a rig, reachable only through a unix socket in its own
// folder, so it neither needs nor disturbs the system's CUPS.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { isAlive, readPid, run, runningPid, sleep, startDaemon, step, stopDaemon, waitFor } from './proc.mjs';

// True when every folder from `dir` up to / lets others through.
export function reachableByOthers(dir) {
  for (let at = path.resolve(dir); ; at = path.dirname(at)) {
    try {
      if ((fs.statSync(at).mode & 0o001) === 0) return false;
    } catch {
      return false;
    }
    if (at === path.dirname(at)) return true;
  }
}

// Where cupsd's folders go. Not inside the rig folder: cupsd hands spool
// files to backends running as lp, which cannot reach them below a private
// folder (a clone made in a mktemp -d folder is 0700), and the socket path
// must stay short. A TMPDIR of the caller's own is often private as well
// (mktemp -d again), and then lp's backend fails with "Unable to open print
// file: Permission denied": /tmp always lets lp through.
export function cupsBaseDir(tmp = os.tmpdir()) {
  return reachableByOthers(tmp) ? tmp : '/tmp';
}

// One line of cupsd's access log (AccessLogLevel all).
const ACCESS_LINE = /^(\S+) \S+ (\S+) \[[^\]]+\] "(\S+) (\S+) [^"]*" (\d+) \S+ (\S+) (\S+)$/;
function parseAccessLog(text) {
  return text.split('\n').map((line) => ACCESS_LINE.exec(line)).filter(Boolean).map((m) => ({
    host: m[1], user: m[2], method: m[3], resource: m[4], http: Number(m[5]), operation: m[6], status: m[7],
  }));
}

const logSize = (file) => {
  try {
    return fs.statSync(file).size;
  } catch {
    return 0;
  }
};

// The requests of a cupsd that logs them all to `file`: mark() is a place in
// the log; requests(from, to) are the requests logged between two marks (to:
// now, once the log has been still for settleMs).
export function accessLogOf(file) {
  return {
    mark: () => logSize(file),
    async requests(from, to, { settleMs = 150 } = {}) {
      if (to === undefined) {
        let size = logSize(file);
        for (;;) {
          await sleep(settleMs);
          const now = logSize(file);
          if (now === size) break;
          size = now;
        }
        to = size;
      }
      const fd = fs.openSync(file, 'r');
      try {
        const buffer = Buffer.alloc(Math.max(0, to - from));
        fs.readSync(fd, buffer, 0, buffer.length, from);
        return parseAccessLog(buffer.toString('utf8'));
      } finally {
        fs.closeSync(fd);
      }
    },
  };
}

// One folder per rig, named after it.
export function cupsOf(rigDir) {
  const rigId = crypto.createHash('sha256').update(path.resolve(rigDir)).digest('hex').slice(0, 12);
  const dir = path.join(cupsBaseDir(), `brindlecot-cups-${rigId}`);
  const socket = path.join(dir, 'cups.sock');
  return {
    dir, socket, pidFile: path.join(dir, 'cupsd.pid'), env: () => ({ ...process.env, CUPS_SERVER: socket }),
    ...accessLogOf(path.join(dir, 'log', 'access_log')),
  };
}

// The folders cupsd writes below `dir`, and any `more`.
export function makeCupsdFolders(dir, more = []) {
  for (const d of ['root', 'spool', 'spool/tmp', 'cache', 'state', 'log', ...more]) {
    fs.mkdirSync(path.join(dir, d), { recursive: true });
  }
  fs.chmodSync(dir, 0o755);
  // cupsd hands spool files to backends running as lp, so the spool must be readable.
  fs.chmodSync(path.join(dir, 'spool'), 0o755);
}

// cups-files.conf keeping everything of cupsd's below `dir`; `extra`: more lines.
export function writeCupsFilesConf(dir, extra = '') {
  fs.writeFileSync(path.join(dir, 'cups-files.conf'), `\
ServerRoot ${dir}/root
RequestRoot ${dir}/spool
CacheDir ${dir}/cache
StateDir ${dir}/state
TempDir ${dir}/spool/tmp
AccessLog ${dir}/log/access_log
ErrorLog ${dir}/log/error_log
PageLog ${dir}/log/page_log
Printcap ${dir}/state/printcap
SystemGroup root
${extra}`);
}

// cupsd in the foreground on the two files of `dir`.
export const cupsdArgs = (dir) => ['-f', '-c', path.join(dir, 'cupsd.conf'), '-s', path.join(dir, 'cups-files.conf')];

// True when the cupsd that `env` points lpstat at answers.
export function schedulerAnswers(env) {
  try {
    return run('lpstat', ['-r'], { env }).includes('scheduler is running');
  } catch {
    return false;
  }
}

// Until cupsd `pid` answers; `name` says which one in the messages.
export const awaitCupsd = (name, pid, dir, env, timeoutMs) => waitFor(`${name} to answer`, () => {
  if (!isAlive(pid)) throw new Error(`${name} exited; see ${dir}/log/`);
  return schedulerAnswers(env);
}, timeoutMs);

// Every request is logged, so that what a call costs can be counted, and the
// log is never rotated, so that a mark in it stays valid.
function writeConfig({ dir, socket }, extraConfig, filesConfig) {
  makeCupsdFolders(dir);
  fs.writeFileSync(path.join(dir, 'cupsd.conf'), `\
Listen ${socket}
WebInterface No
Browsing No
DefaultAuthType None
LogLevel warn
AccessLogLevel all
MaxLogSize 0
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
${extraConfig}`);
  writeCupsFilesConf(dir, filesConfig);
}

const answers = (cups) => schedulerAnswers(cups.env());

// extraConfig: more cupsd.conf lines, for a cupsd a test sets up its own way;
// filesConfig: more cups-files.conf lines (a ServerBin of its own, say);
// keepJobs: a restart that keeps the jobs the stopped cupsd saved.
export async function startCups(cups, { extraConfig = '', filesConfig = '', keepJobs = false } = {}) {
  if (isAlive(readPid(cups.pidFile)) && answers(cups)) return readPid(cups.pidFile);
  step('starting private cupsd');
  writeConfig(cups, extraConfig, filesConfig);
  fs.rmSync(cups.socket, { force: true });
  // Never rotated (writeConfig): each cupsd begins its logs of requests anew.
  for (const log of ['access_log', 'page_log']) fs.rmSync(path.join(cups.dir, 'log', log), { force: true });
  const pid = startDaemon('cupsd', cupsdArgs(cups.dir),
    { pidFile: cups.pidFile, logFile: path.join(cups.dir, 'log', 'cupsd.out') });
  await awaitCupsd('cupsd', pid, cups.dir, cups.env());
  // Jobs left from an earlier run would otherwise be delivered among this run's.
  if (!keepJobs) run('cancel', ['-a'], { env: cups.env() });
  return pid;
}

export const stopCups = (cups) => stopDaemon(cups.pidFile);
export const cupsPid = (cups) => runningPid(cups.pidFile);

// A cupsd of a test file's own in the rig, named `name`, for jobs followed to
// their end: the rig's cupsd forgets a job as soon as it ends
// (PreserveJobHistory No, so a completed job reads 'unknown' there at once),
// this one keeps the history, as cupsd does by default. start() begins from
// an empty spool, restart() after a stopCups keeps the jobs it saved, and
// stop() removes its folder.
export function historyCups(rigDir, name) {
  const cups = cupsOf(path.join(rigDir, name));
  const extraConfig = 'PreserveJobHistory Yes\n';
  const remove = async () => {
    await stopCups(cups);
    fs.rmSync(cups.dir, { recursive: true, force: true });
  };
  return {
    ...cups,
    async start() {
      await remove(); // an earlier run's spool
      return startCups(cups, { extraConfig });
    },
    restart: () => startCups(cups, { extraConfig, keepJobs: true }),
    stop: remove,
  };
}

// abort-job drops a job whose delivery failed instead of stopping the queue
// (CUPS's default), which would hold every later job without any error
// reaching the client.
function addRawQueue(env, name, uri) {
  run('lpadmin', ['-p', name, '-E', '-v', uri, '-o', 'printer-error-policy=abort-job'], { env });
}

// A raw queue of `cups` to `uri` for one test: its jobs are cancelled and the
// queue removed after the test.
export function testQueue(t, cups, name, uri) {
  addRawQueue(cups.env(), name, uri);
  t.after(() => {
    try { run('cancel', ['-a', name], { env: cups.env() }); } catch {}
    run('lpadmin', ['-x', name], { env: cups.env() });
  });
  return name;
}

// A raw AppSocket queue: each job is one TCP connection carrying the bytes
// unchanged. Re-applied on every start: it points the queue at the current
// port, and enables it again if an earlier failure stopped it.
export function ensureRawQueue(cups, name, port) {
  const uri = `socket://127.0.0.1:${port}`;
  const env = cups.env();
  let current = '';
  try {
    current = run('lpstat', ['-v', name], { env }).trim().split(' ').at(-1);
  } catch {}
  if (current !== uri) {
    step(`pointing CUPS queue ${name} at ${uri}`);
    // Jobs still queued were meant for a listener that is gone.
    if (current) run('cancel', ['-a', name], { env });
  }
  addRawQueue(env, name, uri);
}
