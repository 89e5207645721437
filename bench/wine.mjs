// Benchmark 5: the time of one job through brindlecot under Wine, against
// build-win64/bench/raw_print.exe making the same spooler calls in the same
// Wine prefix, to the rig's loopback printer. Runs alternate, one Wine
// process at a time (two printing at once in one prefix corrupt each other's
// jobs), and every run waits until its jobs have arrived intact.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { findRig, MODULE, nodeExeOf, RAW_PRINT, REPO, rigModules } from './wine/rig.mjs';

const JOBS = 100;
const ROUNDS = 3;
const SIZE = 16 * 1024;

export async function wineBenchmark() {
  const found = findRig();
  if (found.down) return { down: found.down };
  if (!fs.existsSync(MODULE)) return { down: `${MODULE} is missing (npm run build:win64)` };
  if (!fs.existsSync(RAW_PRINT)) {
    const built = spawnSync('bash', [path.join(REPO, 'bench/native/build.sh')], { encoding: 'utf8' });
    if (built.status !== 0) return { down: `raw_print.exe did not build: ${built.stderr.trim()}` };
  }
  const { rig, dir } = found;
  const m = await rigModules(dir);
  const nodeExe = nodeExeOf(rig, m);

  const work = path.join(dir, 'bench');
  fs.mkdirSync(work, { recursive: true });
  const payload = crypto.randomBytes(SIZE);
  const payloadFile = path.join(work, 'payload.bin');
  fs.writeFileSync(payloadFile, payload);
  const script = m.toWindowsPath(path.join(REPO, 'bench/wine/print-jobs.js'));

  // Each run: its jobs' times in ms, after all of them arrived byte for byte.
  async function run(kind, jobs) {
    const before = m.lastJobSeq(rig.jobsDir);
    const args = [rig.printer, m.toWindowsPath(payloadFile), String(jobs)];
    const result = kind === 'raw_print'
      ? await m.runWindowsExe(RAW_PRINT, args, { env: rig.env, timeoutMs: 300000 })
      : await m.runNodeExe(nodeExe, [script, m.toWindowsPath(MODULE), ...args], { env: rig.env, timeoutMs: 300000 });
    if (result.code !== 0) throw new Error(`${kind} exited ${result.code}: ${result.output.trim()}`);
    const arrived = await m.waitForJobs(rig.jobsDir, before, jobs, 120000);
    for (const job of arrived) {
      if (!fs.readFileSync(job.file).equals(payload)) throw new Error(`${kind}: ${job.file} differs from the payload`);
    }
    for (const job of arrived) fs.rmSync(job.file, { force: true });
    if (kind === 'raw_print') {
      const mean = /mean ([\d.]+) ms per job/.exec(result.output);
      if (!mean) throw new Error(`raw_print said: ${result.output.trim()}`);
      return Array(jobs).fill(Number(mean[1]));
    }
    return JSON.parse(result.output.trim().split('\n').at(-1)).times;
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
    nodeExe: path.basename(path.dirname(nodeExe)),
    brindlecotMs: mean(times.brindlecot),
    rawPrintMs: mean(times.raw_print),
  };
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  console.log(JSON.stringify(await wineBenchmark()));
}
