// The end-to-end rig in a folder of its own: a private cupsd with a raw queue
// that feeds a loopback printer, and for each Wine it serves a prefix with a
// registry printer whose port always fails and a kept-alive wineserver. The
// folder is always a parameter: two runs printing through one prefix corrupt
// each other's jobs, so each run that needs its own rig names its own folder.
//
// With printerApps (--printer-apps), LPrint and its queues as well
// (harness/lprint.mjs).
//
//   node harness/rig.mjs start [--dir DIR] [--wine NAME]... [--host ID]... [--printer-apps]
//   node harness/rig.mjs stop [--dir DIR]
// DIR defaults to .rig in the repository; start prints the rig's description.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cupsOf, cupsPid, ensureRawQueue, startCups, stopCups } from './cups.mjs';
import { ensureFailingPrinter } from './failing-printer.mjs';
import { host as hostById } from './hosts.mjs';
import { loopbackOf, loopbackPid, startLoopbackPrinter, stopLoopbackPrinter } from './loopback-printer.mjs';
import { openPrinterApps, startPrinterApps, stopPrinterApps } from './lprint.mjs';
import paths from './paths.js';
import printers from './printers.js';
import { stopPrintServer } from './print-server.mjs';
import { isAlive, step } from './proc.mjs';
import { ensurePrefix, startWineserver, stopWineserver, wineserverPid } from './wine.mjs';
import { makeWine, WINES } from './wines.mjs';

export const DEFAULT_RIG_DIR = path.join(paths.REPO, '.rig');
const rigJson = (dir) => path.join(dir, 'rig.json');

// The live description: what the saved rig.json holds, with the Wine values.
function describe(dir, saved) {
  const cups = cupsOf(dir);
  return {
    ...saved,
    dir,
    jobsDir: loopbackOf(dir).jobsDir,
    printer: printers.LOOPBACK_PRINTER,
    failingPrinter: printers.FAILING_PRINTER,
    unknownPrinter: printers.UNKNOWN_PRINTER,
    cups,
    wines: Object.fromEntries(saved.wines.map((name) => [name, makeWine(name, dir, cups)])),
    printerApps: saved.printerApps ? openPrinterApps(dir) : null,
  };
}

// Starts whatever is not running yet in `dir` and returns the rig. The Wines
// are those named and those the hosts run under; with neither, Wine 8. Each
// host's executable is fetched now, so that no test pays for it.
export async function startRig(dir, { wines = [], hosts = [], printerApps = false } = {}) {
  dir = path.resolve(dir);
  const hostList = hosts.map((h) => (typeof h === 'string' ? hostById(h) : h));
  const wineNames = [...new Set([...wines, ...hostList.filter((h) => h.wine).map((h) => h.wine)])];
  if (wines.length === 0 && hosts.length === 0) wineNames.push('wine8');
  fs.mkdirSync(dir, { recursive: true });
  try {
    // cupsd first, so that Wine already sees the queue when it makes a prefix.
    const cups = cupsOf(dir);
    const pids = { cupsd: await startCups(cups) };
    const loopback = await startLoopbackPrinter(loopbackOf(dir));
    pids.loopbackPrinter = loopback.pid;
    ensureRawQueue(cups, printers.LOOPBACK_PRINTER, loopback.port);
    if (printerApps) Object.assign(pids, (await startPrinterApps(dir)).pids);
    for (const name of wineNames) {
      const wine = makeWine(name, dir, cups);
      fs.mkdirSync(wine.stateDir, { recursive: true });
      ensurePrefix(wine);
      pids[`${name} wineserver`] = await startWineserver(wine);
      await ensureFailingPrinter(wine);
    }
    for (const h of hostList) h.executable();
    const saved = {
      loopbackPort: loopback.port, wines: wineNames, printerApps, pids, startedAt: new Date().toISOString(),
    };
    fs.writeFileSync(rigJson(dir), `${JSON.stringify(saved, null, 2)}\n`);
    step('ready');
    return describe(dir, saved);
  } catch (err) {
    step(`start failed, stopping what runs: ${err.message.split('\n')[0]}`);
    await stopRig(dir);
    throw err;
  }
}

// What a suite that drives the Linux module through the rig's cupsd needs:
// the module's path, the rig its runner named (BRINDLECOT_RIG_DIR), and the
// reason to skip when either is missing.
export function cupsSuite({ modulePath = paths.prebuildPath(`linux-${process.arch}`) } = {}) {
  const rigDir = process.env.BRINDLECOT_RIG_DIR;
  const skip = (!rigDir && 'BRINDLECOT_RIG_DIR is not set: start a rig and name its folder')
    || (!fs.existsSync(modulePath) && `${modulePath} is missing: npm run build:linux-${process.arch}`);
  return { modulePath, skip, rig: skip ? null : openRig(rigDir) };
}

// The rig running in `dir`; throws, saying why, when there is none to use.
export function openRig(dir) {
  dir = path.resolve(dir);
  let saved;
  try {
    saved = JSON.parse(fs.readFileSync(rigJson(dir), 'utf8'));
  } catch (error) {
    throw new Error(`no rig in ${dir}: ${error.code ?? error.message}`);
  }
  const dead = Object.entries(saved.pids).filter(([, pid]) => !isAlive(pid)).map(([name]) => name);
  if (dead.length) throw new Error(`${dead.join(', ')} of the rig in ${dir} not running`);
  return describe(dir, saved);
}

// Stops the servers of the rig in `dir` by their saved PIDs; returns the PIDs
// it stopped (0: was not running).
export async function stopRig(dir) {
  dir = path.resolve(dir);
  const cups = cupsOf(dir);
  const loopback = loopbackOf(dir);
  // Every Wine with a state folder here, whether or not rig.json was written.
  const wineNames = fs.existsSync(dir)
    ? fs.readdirSync(dir).filter((name) => name in WINES && fs.existsSync(path.join(dir, name, 'wineserver.pid')))
    : [];
  const stopped = {};
  for (const name of wineNames) {
    const wine = makeWine(name, dir, cups);
    stopped[`${name} wineserver`] = wineserverPid(wine);
    if (stopped[`${name} wineserver`]) step(`stopping the ${name} wineserver`);
    await stopWineserver(wine);
  }
  Object.assign(stopped, await stopPrinterApps(dir));
  stopped.loopbackPrinter = loopbackPid(loopback);
  if (stopped.loopbackPrinter) step('stopping loopback printer');
  await stopLoopbackPrinter(loopback);
  stopped.cupsd = cupsPid(cups);
  if (stopped.cupsd) step('stopping cupsd');
  await stopCups(cups);
  // A print server a suite started in this rig and could not stop itself.
  const printServer = await stopPrintServer(dir);
  if (printServer.cupsd) stopped.printServer = printServer;
  fs.rmSync(rigJson(dir), { force: true });
  return stopped;
}

async function main([command, ...rest]) {
  let dir = DEFAULT_RIG_DIR;
  const wines = [];
  const hosts = [];
  let printerApps = false;
  for (let i = 0; i < rest.length; i++) {
    if (rest[i] === '--printer-apps') {
      printerApps = true;
      continue;
    }
    const [flag, value] = [rest[i], rest[i + 1]];
    if (value === undefined) throw new Error(`${flag} needs a value`);
    if (flag === '--dir') dir = value;
    else if (flag === '--wine') wines.push(value);
    else if (flag === '--host') hosts.push(value);
    else throw new Error(`unknown argument ${flag}`);
    i++;
  }
  if (command === 'start') {
    const rig = await startRig(dir, { wines, hosts, printerApps });
    console.log(JSON.stringify({ ...rig, wines: Object.keys(rig.wines) }, null, 2));
  } else if (command === 'stop') {
    await stopRig(dir);
  } else {
    console.error('usage: node harness/rig.mjs start [--dir DIR] [--wine NAME]... [--host ID]... [--printer-apps]'
      + ' | stop [--dir DIR]');
    process.exitCode = 2;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((err) => {
    console.error(`rig: ${err.message}`);
    process.exitCode = 1;
  });
}
