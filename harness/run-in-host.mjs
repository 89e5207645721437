// "Run this script in host H, return its result and the jobs the printer
// received": what the demo, the benchmarks and the tests that drive a host
// from outside all do.
import path from 'node:path';
import jobs from './jobs.js';
import { runBounded } from './proc.mjs';
import { runWindowsExe, toWindowsPath } from './wine.mjs';

// A path as the host sees it (a Windows host reads Linux files through Z:\).
export const hostPath = (host, linuxPath) => (host.os === 'windows' ? toWindowsPath(linuxPath) : linuxPath);

// The last line of the output that is a JSON object, parsed; undefined if none.
export function lastReport(output) {
  const line = output.split(/\r?\n/).findLast((l) => l.startsWith('{'));
  if (!line) return undefined;
  try {
    return JSON.parse(line);
  } catch {
    return undefined;
  }
}

function wineOf(rig, name) {
  const wine = rig.wines[name];
  if (!wine) throw new Error(`the rig in ${rig.dir} serves no ${name} (it has ${Object.keys(rig.wines).join(', ') || 'none'})`);
  return wine;
}

// The jobs options: { jobs: how many to wait for, jobTimeoutMs, settleMs }
// (see collectJobs). The result gains `jobs`, what arrived after the start,
// oldest first, and `report`, the output's last JSON line.
async function withJobs(rig, run, { jobs: count = 0, jobTimeoutMs = 30000, settleMs = 0 } = {}) {
  const before = jobs.lastJobSeq(rig.jobsDir);
  const result = await run();
  const received = await jobs.collectJobs(rig.jobsDir, before, { count, timeoutMs: jobTimeoutMs, settleMs });
  return { ...result, report: lastReport(result.output), jobs: received };
}

// A Windows program under one of the rig's Wines (raw_print.exe, reg, ...).
export const runWindowsProgram = (rig, wineName, exe, args = [], options = {}) =>
  withJobs(rig, () => runWindowsExe(wineOf(rig, wineName), exe, args, options), options);

// Runs `script` (a Linux path) with `args` in `host`, printing through the
// rig. options: cwd, env (added to the host's), timeoutMs, test (the script is
// a node:test file, run the host's way; args are ignored), and the jobs
// options. Returns { code, output, timedOut, report, jobs }.
export function runInHost(rig, host, script, args = [], options = {}) {
  const { cwd, env = {}, timeoutMs = 120000, test = false } = options;
  const argv = test ? host.testArgv(hostPath(host, script)) : host.argv(hostPath(host, script), args);
  if (host.os === 'windows') {
    return withJobs(rig, () => runWindowsExe(wineOf(rig, host.wine), host.executable(), argv,
      { env, cwd, timeoutMs }), options);
  }
  return withJobs(rig, () => runBounded(host.executable(), argv,
    { env: { ...process.env, CUPS_SERVER: rig.cups.socket, ...env }, cwd, timeoutMs }), options);
}

// What the end of a host process that ran one suite file says: { ok, text }.
// A run in which no test failed and whose host then ended by a signal is
// told apart from a failing test: the host died at exit. It still fails,
// unless the host is known to end that way under its Wine without this
// module too (host.exitFault: { wine, signal, why }), which is then said.
export function suiteOutcome(host, { code, signal, output, timedOut }, timeoutMs) {
  if (timedOut) return { ok: false, text: `timed out after ${Math.round(timeoutMs / 1000)} s` };
  if (code === 0) return { ok: true, text: 'passed' };
  const end = signal ? `ended by ${signal}` : `exited with ${code}`;
  if (!host.allPassed?.(output)) return { ok: false, text: `failed (${end})` };
  const known = host.exitFault;
  if (signal && known && known.signal === signal && known.wine === host.wine) {
    return { ok: true, text: `passed; no test failed, then ${host.id} ${end} at exit, as it does under ${host.wine} without this module (${known.why})` };
  }
  return { ok: false, text: `no test failed, then ${host.id} ${end} at exit` };
}

// Runs each suite file (Linux paths) in `host` against `target`, one host
// process per file running it the host's way (node:test in process for
// node), one file after the other:
// the suites share the one loopback printer, parallel Wine processes in one
// prefix corrupt each other's jobs, and node 18's --test parent now and then
// never exits under Wine after its last child has. Writes each file's output
// and, through `say`, a line for each failed file (the host, the file, how
// it ended) and for each known host fault let pass. Returns { failedFiles,
// hostFaults, verdict, seconds }.
export async function runSuitesInHost(rig, host, files, { target, env = {}, cwd, say = console.log, timeoutMs = 5 * 60 * 1000 }) {
  const started = Date.now();
  let failedFiles = 0;
  let hostFaults = 0;
  for (const file of files) {
    const result = await runInHost(rig, host, file, [], {
      test: true,
      cwd,
      timeoutMs,
      env: { BRINDLECOT_TARGET: target, BRINDLECOT_JOBS_DIR: hostPath(host, rig.jobsDir), ...env },
    });
    process.stdout.write(result.output);
    const { ok, text } = suiteOutcome(host, result, timeoutMs);
    if (!ok) failedFiles++;
    else if (result.code !== 0) hostFaults++;
    if (!ok || result.code !== 0) say(`${path.relative(cwd ?? process.cwd(), file)} in ${host.id} under ${host.wine ?? 'Linux'}: ${text}`);
  }
  const verdict = (failedFiles === 0 ? 'passed' : `failed in ${failedFiles} of ${files.length} files`) +
    (hostFaults ? ` (${hostFaults} known host fault${hostFaults > 1 ? 's' : ''} at exit)` : '');
  return { failedFiles, hostFaults, verdict, seconds: ((Date.now() - started) / 1000).toFixed(1) };
}
