// Benchmark 5: the time of one job through brindlecot in a Windows host
// under Wine, against build-win64/bench/raw_print.exe making the same spooler
// calls under the same Wine and prefix, to the rig's loopback printer. Runs alternate, one Wine
// process at a time (two printing at once in one prefix corrupt each other's
// jobs), and every run waits until its jobs have arrived intact.
//
//   node bench/wine.mjs RIG_DIR [HOST_ID]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  DEFAULT_WINDOWS_HOST, host, hostPath, prebuildPath, RAW_PRINT, runInHost, runWindowsProgram,
} from '../harness/index.mjs';
import { openBenchRig, referenceMissing } from './prerequisites.mjs';

const JOBS = 100;
const ROUNDS = 3;
const SIZE = 16 * 1024;
const MODULE = prebuildPath('win32-x64');

export async function wineBenchmark(rigDir, hostId = DEFAULT_WINDOWS_HOST) {
  const { rig, down } = openBenchRig(rigDir);
  if (down) return { down };
  if (!fs.existsSync(MODULE)) return { down: `${MODULE} is missing (npm run build:win64)` };
  const missing = referenceMissing(RAW_PRINT, 'bench/native/build.sh');
  if (missing) return { down: missing };
  const windowsHost = host(hostId);
  if (!rig.wines[windowsHost.wine]) return { down: `the rig serves no ${windowsHost.wine}` };

  const work = path.join(rig.dir, 'bench');
  fs.mkdirSync(work, { recursive: true });
  const payload = crypto.randomBytes(SIZE);
  const payloadFile = path.join(work, 'payload.bin');
  fs.writeFileSync(payloadFile, payload);
  const script = fileURLToPath(new URL('./wine/print-jobs.js', import.meta.url));

  // Each run: its jobs' times in ms, after all of them arrived byte for byte.
  async function run(kind, jobs) {
    const args = [rig.printer, hostPath(windowsHost, payloadFile), String(jobs)];
    const options = { timeoutMs: 300000, jobs, jobTimeoutMs: 120000 };
    const result = kind === 'raw_print'
      ? await runWindowsProgram(rig, windowsHost.wine, RAW_PRINT, args, options)
      : await runInHost(rig, windowsHost, script, [hostPath(windowsHost, MODULE), ...args], options);
    if (result.code !== 0) throw new Error(`${kind} exited ${result.code}: ${result.output.trim()}`);
    if (result.jobs.length < jobs) throw new Error(`${kind}: ${result.jobs.length} of ${jobs} jobs arrived`);
    for (const job of result.jobs) {
      if (!fs.readFileSync(job.file).equals(payload)) throw new Error(`${kind}: ${job.file} differs from the payload`);
    }
    for (const job of result.jobs) fs.rmSync(job.file, { force: true });
    if (kind === 'raw_print') {
      const mean = /mean ([\d.]+) ms per job/.exec(result.output);
      if (!mean) throw new Error(`raw_print said: ${result.output.trim()}`);
      return Array(jobs).fill(Number(mean[1]));
    }
    return result.report.times;
  }

  await run('raw_print', 3); // warm-up: the prefix's services, the page cache
  await run('brindlecot', 3);
  const times = { raw_print: [], brindlecot: [] };
  for (let round = 0; round < ROUNDS; round++) {
    times.raw_print.push(...(await run('raw_print', JOBS)));
    times.brindlecot.push(...(await run('brindlecot', JOBS)));
  }
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  return {
    size: SIZE,
    jobs: JOBS * ROUNDS,
    host: windowsHost.id,
    wine: windowsHost.wine,
    brindlecotMs: mean(times.brindlecot),
    rawPrintMs: mean(times.raw_print),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(JSON.stringify(await wineBenchmark(process.argv[2], process.argv[3])));
}
