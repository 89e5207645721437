// The CUPS watch engine against the rig's real spoolers, through its
// GoogleTest cases (test/native/cups/watch_test.cc in the CUPS native build,
// skipped in plain ctest): a private cupsd 2.4.2 with the state backend, one
// with MaxSubscriptions 2 (harness/watch-cups.mjs), the print server
// (Debian 13's cupsd 2.4.10 behind the delaying relay, over TLS with
// credentials) and LPrint through its printer URI. This file starts them,
// names them to the tests in BRINDLECOT_WATCH_*, and does what the tests ask
// of the rig ("@@rig ..." on their stdout, the answer on their stdin).
//   node --test test/cups/native-watch.test.mjs   (root; BRINDLECOT_RIG_DIR: a rig with --printer-apps to use its LPrint)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { REPO, waitFor } from '../../harness/index.mjs';
import { printerAppsSuite, startPrinterApps, stopPrinterApps } from '../../harness/lprint.mjs';
import { printServerOf, startPrintServer } from '../../harness/print-server.mjs';
import { STATE_BACKEND_URI, socketUri, startWatchCups, subscriptionIds } from '../../harness/watch-cups.mjs';

// BRINDLECOT_CUPS_NATIVE_TESTS: another build of them (a sanitizer's, say).
const seamTests = process.env.BRINDLECOT_CUPS_NATIVE_TESTS ?? path.join(REPO, 'build-cups', 'cups_native_tests');
const skip = (process.getuid?.() !== 0 && 'the rig\'s servers need root')
  || (!fs.existsSync(seamTests) && `${seamTests} is missing: build the CUPS native build (scripts/test.sh)`);
const rigDir = path.join(process.env.BRINDLECOT_RIG_DIR ?? path.join(REPO, '.rig-watch'), 'watch');
const stops = [];
after(async () => {
  for (const stop of stops.reverse()) await stop();
});

// http_encryption_t
const IF_REQUESTED = 0;
const REQUIRED = 2;

// Runs the tests `filter` names against the spooler `env` describes; `rig`
// answers their requests.
function runSeam(filter, env, rig) {
  const childEnv = { ...process.env, ...env };
  delete childEnv.CUPS_SERVER;
  return new Promise((resolve) => {
    const child = spawn(seamTests, [`--gtest_filter=${filter}`], { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let pending = '';
    let queue = Promise.resolve();
    child.stdout.on('data', (chunk) => {
      out += chunk;
      pending += chunk;
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, newline);
        pending = pending.slice(newline + 1);
        if (!line.startsWith('@@rig ')) continue;
        const [command, ...args] = line.slice('@@rig '.length).trim().split(' ');
        queue = queue.then(async () => {
          let answer;
          try {
            answer = String((await rig(command, args)) ?? 'ok');
          } catch (error) {
            answer = `failed: ${error.message.split('\n')[0]}`;
          }
          child.stdin.write(`${answer}\n`);
        });
      }
    });
    child.stderr.on('data', (chunk) => (out += chunk));
    child.on('close', (code) => resolve({ code, out }));
  });
}

const passed = ({ code, out }) => {
  process.stdout.write(out.split('\n').filter((l) => !l.startsWith('@@rig ')).join('\n'));
  assert.equal(code, 0, out);
};

// What every rig answers: stopping its cupsd, and its subscriptions.
const serverRig = ({ pid, subscriptions }) => (command) => {
  switch (command) {
    case 'sigstop': process.kill(pid(), 'SIGSTOP'); return 'ok';
    case 'sigcont': process.kill(pid(), 'SIGCONT'); return 'ok';
    case 'subscriptions': return subscriptions().join(' ');
    default: throw new Error(`no such rig command: ${command}`);
  }
};

async function localCups(name, extraConfig) {
  const cups = await startWatchCups(rigDir, name, { extraConfig });
  stops.push(() => cups.stop());
  const env = {
    BRINDLECOT_WATCH_SERVER: cups.socket, BRINDLECOT_WATCH_PORT: '631',
    BRINDLECOT_WATCH_ENCRYPTION: String(IF_REQUESTED), BRINDLECOT_WATCH_USER: 'root',
    BRINDLECOT_WATCH_ADMIN_SERVER: cups.socket, BRINDLECOT_WATCH_DEVICE: STATE_BACKEND_URI,
    BRINDLECOT_WATCH_GATES: cups.gates,
  };
  return { cups, env, rig: serverRig({ pid: () => cups.pid, subscriptions: cups.subscriptions }) };
}

test('cupsd 2.4.2: printers, queues added and removed, jobs, a stopped server, sharing', { skip }, async () => {
  const { env, rig } = await localCups('cups');
  passed(await runSeam('CupsWatchTest.*', { ...env, BRINDLECOT_WATCH_KIND: 'local' }, rig));
});

test('cupsd 2.4.2 with MaxSubscriptions 2: the third watch polls, with the same events', { skip }, async () => {
  const { env, rig } = await localCups('limit', 'MaxSubscriptions 2\n');
  passed(await runSeam('CupsWatchTest.AThirdSubscription*', { ...env, BRINDLECOT_WATCH_KIND: 'limit' }, rig));
});

test('the print server (cupsd 2.4.10 over the delaying TLS link, with credentials): the same, a restart and a cut', { skip }, async () => {
  const server = await startPrintServer(path.join(rigDir, 'print-server'));
  stops.push(() => server.close());
  const { loopbackPort } = JSON.parse(fs.readFileSync(printServerOf(path.join(rigDir, 'print-server')).stateFile, 'utf8'));
  const adminEnv = { ...process.env, HOME: server.home };
  const env = {
    HOME: server.home,
    BRINDLECOT_WATCH_SERVER: '127.0.0.1', BRINDLECOT_WATCH_PORT: String(server.relayPort),
    BRINDLECOT_WATCH_ENCRYPTION: String(REQUIRED),
    BRINDLECOT_WATCH_USER: server.user, BRINDLECOT_WATCH_PASSWORD: server.password,
    BRINDLECOT_WATCH_ADMIN_SERVER: server.socket, BRINDLECOT_WATCH_ADMIN_HOME: server.home,
    BRINDLECOT_WATCH_DEVICE: `socket://127.0.0.1:${loopbackPort}`, BRINDLECOT_WATCH_KIND: 'print-server',
    BRINDLECOT_WATCH_AUTH_QUEUE: server.queues.auth,
  };
  const base = serverRig({ pid: () => server.cupsdPid(), subscriptions: () => subscriptionIds(socketUri(server.socket), { env: adminEnv }) });
  passed(await runSeam('CupsWatchTest.*', env, async (command) => {
    switch (command) {
      case 'stop-cupsd': await server.stopCupsd(); return 'ok';
      case 'start-cupsd': await server.startCupsd(); return 'ok';
      case 'drop': await server.link.drop(); return 'ok';
      case 'resume': await server.link.resume(); return 'ok';
      // cupsd closes the link's connection while the link forwards nothing,
      // so that the link's end learns of it only after its next request.
      case 'hold-and-restart':
        await server.link.hold();
        await server.stopCupsd();
        await server.startCupsd();
        return 'ok';
      case 'hold-and-reload':
        await server.link.hold();
        await server.reload();
        return 'ok';
      case 'resume-once-sent':
        try {
          await waitFor('a request held by the link', async () => (await server.link.counters()).waitingUp > 0);
        } finally {
          await server.link.resume();
        }
        return 'ok';
      default: return base(command);
    }
  }));
});

test('LPrint through its printer URI: media out and back, and a job, by long poll', { skip }, async () => {
  let { apps } = printerAppsSuite();
  if (!apps) {
    apps = await startPrinterApps(rigDir);
    stops.push(() => stopPrinterApps(rigDir));
  }
  stops.push(() => apps.setStatus('zpl', {}));
  const env = {
    BRINDLECOT_WATCH_SERVER: '127.0.0.1', BRINDLECOT_WATCH_PORT: '631',
    BRINDLECOT_WATCH_ENCRYPTION: String(IF_REQUESTED), BRINDLECOT_WATCH_USER: 'root',
    BRINDLECOT_WATCH_APP_URI: apps.printers.zpl.uri, BRINDLECOT_WATCH_KIND: 'app',
  };
  passed(await runSeam('PrinterAppWatchTest.*', env, (command) => {
    if (command === 'media-out') apps.setStatus('zpl', { mediaOut: true });
    else if (command === 'media-in') apps.setStatus('zpl', {});
    else throw new Error(`no such rig command: ${command}`);
    return 'ok';
  }));
});
