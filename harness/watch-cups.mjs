// What a proof of watching needs from CUPS: a backend that reports printer
// states as a real printer's would, a cupsd of a test's own that runs it
// (with cupsd.conf lines of the test's, MaxSubscriptions say), and the
// subscriptions a server holds, whoever made them.
//
// The backend (brindlecot-state:/) lives in a ServerBin of the cupsd's own,
// beside links to the machine's. It takes its orders from the job itself,
// line by line, before it ends the job:
//   STATE: +media-empty-error   handed to cupsd as is (STATE: -..., +offline-report)
//   WAIT PATH                   waits until PATH exists (a gate a test opens)
//   FAIL                        ends the job as failed (exit 1)
// Every other line is the document, and is dropped.
import fs from 'node:fs';
import path from 'node:path';
import { cupsOf, startCups, stopCups } from './cups.mjs';
import { prebuildPath, REPO } from './index.mjs';
import { run } from './proc.mjs';

export const STATE_BACKEND_URI = 'brindlecot-state:/';

// What a suite of WatchPrinters on CUPS starts from: the linux module
// (BRINDLECOT_CUPS_MODULE: another build of it, scripts/test-asan.sh's), why
// it is skipped (`rootFor`: what of it needs root), and its rig folder.
export function watchSuite(rootFor) {
  const modulePath = process.env.BRINDLECOT_CUPS_MODULE ?? prebuildPath(`linux-${process.arch}`);
  const skip = (process.getuid?.() !== 0 && `${rootFor} needs root`)
    || (!fs.existsSync(modulePath) && `${modulePath} is missing: npm run build:linux-${process.arch}`);
  const rigDir = path.join(process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-watch'), 'watch-script');
  return { modulePath, skip, rigDir };
}
const CUPS_SERVER_BIN = '/usr/lib/cups';

const BACKEND = `#!/bin/sh
# brindlecot-state: a CUPS backend that reports what its job tells it to.
if [ $# -eq 0 ]; then
  echo 'direct brindlecot-state "Unknown" "brindlecot printer states"'
  exit 0
fi
file=\${6:-/dev/stdin}
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    STATE:*) echo "$line" >&2 ;;
    WAIT\\ *) gate=\${line#WAIT }; while [ ! -e "$gate" ]; do sleep 0.05; done ;;
    FAIL*) exit 1 ;;
  esac
done < "$file"
exit 0
`;

// A ServerBin in `dir` with the machine's programs and the state backend;
// its path, for cups-files.conf's ServerBin.
export function stateServerBin(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'backend'), { recursive: true, mode: 0o755 });
  for (const entry of fs.readdirSync(CUPS_SERVER_BIN)) {
    if (entry !== 'backend') fs.symlinkSync(path.join(CUPS_SERVER_BIN, entry), path.join(dir, entry));
  }
  for (const backend of fs.readdirSync(path.join(CUPS_SERVER_BIN, 'backend'))) {
    fs.symlinkSync(path.join(CUPS_SERVER_BIN, 'backend', backend), path.join(dir, 'backend', backend));
  }
  // 0755: cupsd runs it as lp, which must read the job's file.
  fs.writeFileSync(path.join(dir, 'backend', 'brindlecot-state'), BACKEND, { mode: 0o755 });
  fs.chmodSync(dir, 0o755);
  return dir;
}

// A cupsd of the rig in `rigDir` named `name`, reached by its socket, with
// the state backend, the job history kept (a job's end can be read) and
// `extraConfig`. Gates for WAIT go in its `gates` folder, which lp's backend
// can read.
export async function startWatchCups(rigDir, name, { extraConfig = '' } = {}) {
  const cups = cupsOf(path.join(rigDir, name));
  await stopCups(cups);
  fs.rmSync(cups.dir, { recursive: true, force: true });
  fs.mkdirSync(cups.dir, { recursive: true });
  const serverBin = stateServerBin(path.join(cups.dir, 'serverbin'));
  const gates = path.join(cups.dir, 'gates');
  fs.mkdirSync(gates, { mode: 0o755 });
  const pid = await startCups(cups, {
    extraConfig: `PreserveJobHistory Yes\n${extraConfig}`,
    filesConfig: `ServerBin ${serverBin}\n`,
  });
  return {
    ...cups,
    pid,
    gates,
    uri: socketUri(cups.socket),
    subscriptions: () => subscriptionIds(socketUri(cups.socket)),
    async stop() {
      await stopCups(cups);
      fs.rmSync(cups.dir, { recursive: true, force: true });
    },
  };
}

// The server of a local socket as an ipp: URI for ipptool.
export const socketUri = (socket) => `ipp://${encodeURIComponent(socket)}/`;

// An ipptool test of one request to the printer (or server) $uri.
const ippRequest = (name, operation, rest) => `{
  NAME "${name}"
  OPERATION ${operation}
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
${rest}}
`;

const GET_SUBSCRIPTIONS = ippRequest('every subscription of the server', 'Get-Subscriptions', `\
  ATTR name requesting-user-name $user
  ATTR boolean my-subscriptions false
  STATUS successful-ok
  STATUS client-error-not-found
  DISPLAY notify-subscription-id
`);

const SUBSCRIBE = ippRequest('a subscription like a watcher\'s', 'Create-Printer-Subscriptions', `\
  ATTR name requesting-user-name root
  GROUP subscription-attributes-tag
  ATTR keyword notify-pull-method ippget
  ATTR keyword notify-events printer-state-changed,printer-added,printer-deleted,job-created,job-state-changed,job-completed
  ATTR integer notify-lease-duration 600
  STATUS successful-ok
`);

const CANCEL = ippRequest('cancel a subscription', 'Cancel-Subscription', `\
  ATTR name requesting-user-name root
  ATTR integer notify-subscription-id $id
  STATUS successful-ok
`);

function withTestFile(text, use) {
  const file = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'brindlecot-subs-')), 'request.test');
  try {
    fs.writeFileSync(file, text);
    return use(file);
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

// `count` subscriptions to every printer's and job's events of the server at
// `uri`, as a watcher makes them, that nobody asks: what holding them costs
// the server. Returns their ids, for cancelSubscriptions().
export function subscribe(uri, count, { env = process.env } = {}) {
  return withTestFile(SUBSCRIBE, (file) => Array.from({ length: count }, () => {
    const out = run('ipptool', ['-tv', uri, file], { env });
    return Number(/notify-subscription-id \(integer\) = (\d+)/.exec(out)[1]);
  }));
}

export function cancelSubscriptions(uri, ids, { env = process.env } = {}) {
  withTestFile(CANCEL, (file) => {
    for (const id of ids) run('ipptool', ['-t', '-d', `id=${id}`, uri, file], { env });
  });
}

// The ids of every subscription the server at `uri` holds (Get-Subscriptions
// with my-subscriptions false). Asked as root over a local socket, cupsd
// lists everyone's.
export function subscriptionIds(uri, { env = process.env } = {}) {
  return withTestFile(GET_SUBSCRIPTIONS, (file) => {
    const out = run('ipptool', ['-t', '-d', 'user=root', uri, file], { env });
    return [...out.matchAll(/notify-subscription-id \(integer\) = (\d+)/g)].map((m) => Number(m[1]));
  });
}
