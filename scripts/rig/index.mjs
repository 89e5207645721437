// The end-to-end rig: a private cupsd with a raw queue that feeds a loopback
// printer, a Wine prefix with a registry printer whose port always fails, and
// a kept-alive wineserver.
//
//   node scripts/rig/index.mjs start [--node VERSION]...   writes .rig/rig.json and prints it
//   node scripts/rig/index.mjs stop                        stops every server it started
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CUPS_DIR, CUPS_SOCKET, cupsPid, ensureRawQueue, startCups, stopCups } from './cups.mjs';
import { ensureFailingPrinter, FAILING_PRINTER } from './failing-printer.mjs';
import { loopbackPid, startLoopbackPrinter, stopLoopbackPrinter } from './loopback-printer.mjs';
import { ensureNodeWin } from './node-win.mjs';
import { REPO, RIG_DIR, step } from './paths.mjs';
import {
  ensurePrefix, startWineserver, stopWineserver, toWindowsPath,
  WINE, WINE_VARS, WINEPREFIX, wineserverPid,
} from './wine.mjs';

export const LOOPBACK_PRINTER = 'brindlecot-loopback';
export const RIG_JSON = path.join(RIG_DIR, 'rig.json');
const JOBS_DIR = path.join(RIG_DIR, 'jobs');
const JOBS_MODULE = fileURLToPath(new URL('./jobs.mjs', import.meta.url));

// Starts whatever is not running yet and returns the description also saved as rig.json.
export async function startRig({ nodeVersions = [] } = {}) {
  fs.mkdirSync(RIG_DIR, { recursive: true });
  try {
    // cupsd first, so that Wine already sees the queue when it makes the prefix.
    const cupsd = await startCups();
    const loopback = await startLoopbackPrinter(JOBS_DIR);
    ensureRawQueue(LOOPBACK_PRINTER, loopback.port);
    ensurePrefix();
    const wineserver = await startWineserver();
    await ensureFailingPrinter();
    const nodeExe = Object.fromEntries(nodeVersions.map((v) => [v, ensureNodeWin(v)]));
    const rig = {
      printer: LOOPBACK_PRINTER,
      failingPrinter: FAILING_PRINTER,
      jobsDir: JOBS_DIR,
      jobsDirWindows: toWindowsPath(JOBS_DIR),
      jobsModule: JOBS_MODULE,
      jobsModuleWindows: toWindowsPath(JOBS_MODULE),
      loopbackPort: loopback.port,
      cupsServer: CUPS_SOCKET,
      cupsDir: CUPS_DIR,
      wineprefix: WINEPREFIX,
      wine: WINE,
      env: { ...WINE_VARS },
      nodeExe,
      pids: { cupsd, loopbackPrinter: loopback.pid, wineserver },
      repo: REPO,
      startedAt: new Date().toISOString(),
    };
    fs.writeFileSync(RIG_JSON, `${JSON.stringify(rig, null, 2)}\n`);
    step('ready');
    return rig;
  } catch (err) {
    step(`start failed, stopping what runs: ${err.message.split('\n')[0]}`);
    await stopRig();
    throw err;
  }
}

// Stops the servers by their saved PIDs; returns the PIDs it stopped (0: was not running).
export async function stopRig() {
  const stopped = {
    wineserver: wineserverPid(),
    loopbackPrinter: loopbackPid(),
    cupsd: cupsPid(),
  };
  if (stopped.wineserver) step('stopping wineserver');
  await stopWineserver();
  if (stopped.loopbackPrinter) step('stopping loopback printer');
  await stopLoopbackPrinter();
  if (stopped.cupsd) step('stopping cupsd');
  await stopCups();
  fs.rmSync(RIG_JSON, { force: true });
  return stopped;
}

async function main([command, ...rest]) {
  if (command === 'start') {
    const nodeVersions = [];
    for (let i = 0; i < rest.length; i++) {
      if (rest[i] === '--node' && rest[i + 1]) nodeVersions.push(rest[++i]);
      else throw new Error(`unknown argument ${rest[i]}`);
    }
    console.log(JSON.stringify(await startRig({ nodeVersions }), null, 2));
  } else if (command === 'stop') {
    await stopRig();
  } else {
    console.error('usage: node scripts/rig/index.mjs start [--node VERSION]... | stop');
    process.exitCode = 2;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err) => {
    console.error(`rig: ${err.message}`);
    process.exitCode = 1;
  });
}
