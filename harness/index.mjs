// The harness for scripts/, bench/ and test/ (it imports none of them): the
// targets and their capabilities, the hosts, the rig, and running a script in
// a host. The CommonJS parts (paths, printers, jobs, random, target) load in
// Windows hosts as well.
import capabilities from './capabilities.js';
import jobs from './jobs.js';
import paths from './paths.js';
import printers from './printers.js';
import random from './random.js';

export const { CAPABILITIES, TARGETS } = capabilities;
export const { listJobs, lastJobSeq, collectJobs } = jobs;
export const { REPO, prebuildRelative, prebuildPath, prebuildDir, simReleaseDir, RAW_PRINT, cacheDir } = paths;
export const { LOOPBACK_PRINTER, FAILING_PRINTER, REJECTING_PRINTER, UNKNOWN_PRINTER, SIM_PRINTER } = printers;
export const { randomSource } = random;
export {
  BENCH_WINDOWS_HOSTS, DEFAULT_WINDOWS_HOST, HOSTS, host, hostsFor, LTS_WINDOWS_HOST, MACHINE_NODE_HOST,
} from './hosts.mjs';
export { isAlive, run, sleep, step, waitFor } from './proc.mjs';
export { DEFAULT_RIG_DIR, cupsSuite, openRig, startRig, stopRig } from './rig.mjs';
export { spawnDelayRelay, startDelayRelay } from './delay-relay.mjs';
export {
  PRINT_SERVER_QUEUES, printServerClients, printServerOf, startPrintServer, stopPrintServer,
} from './print-server.mjs';
export { LPRINT_PRINTERS, LPRINT_QUEUES, openPrinterApps, printerAppsSuite } from './lprint.mjs';
export { MODULE_TIMEOUT_MS, startTills, tillDocument, tillFunctions, tillOf } from './till.mjs';
export { hostPath, lastReport, runInHost, runSuitesInHost, runWindowsProgram } from './run-in-host.mjs';
export { toWindowsPath } from './wine.mjs';
export { WINES } from './wines.mjs';
