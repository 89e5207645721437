// Benchmarks 6-8: the Linux module through a real cupsd (the rig's, to its
// loopback printer), each as a ratio against a reference measured in the same
// run, alternating:
//   6. a small job through brindlecot (PrintBufferToPrinter in a loop in the
//      machine's node) against build-cups/bench/cups_raw_print making the
//      same libcups calls (goal: at most 1.05x)
//   7. the same job through `lp -o raw`, spawned per job from node, what
//      users do without the module, against brindlecot
//   8. 100 MiB through brindlecot against the same bytes written straight to
//      the printer's TCP port, each until the printer has them all
// Every job is checked byte for byte where it arrives.
//
//   node bench/cups.mjs RIG_DIR
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import {
  collectJobs, hostsFor, lastJobSeq, prebuildPath, REPO, runInHost,
} from '../harness/index.mjs';
import { openBenchRig, referenceMissing } from './prerequisites.mjs';

const JOBS = 100;
const ROUNDS = 5;
const SIZE = 16 * 1024;
const BIG = 100 * 2 ** 20;
const MODULE = prebuildPath('linux-x64');
const REFERENCE = path.join(REPO, 'build-cups', 'bench', 'cups_raw_print');

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

export async function cupsBenchmark(rigDir) {
  const { rig, down } = openBenchRig(rigDir);
  if (down) return { down };
  if (process.platform !== 'linux' || process.arch !== 'x64') return { down: 'needs linux-x64' };
  if (!fs.existsSync(MODULE)) return { down: `${MODULE} is missing (npm run build:linux-x64)` };
  const missing = referenceMissing(REFERENCE, 'bench/native/build-cups.sh');
  if (missing) return { down: missing };
  const [linuxHost] = hostsFor('cups');
  const env = { ...process.env, CUPS_SERVER: rig.cups.socket };

  const work = path.join(rig.dir, 'bench-cups');
  fs.mkdirSync(work, { recursive: true });
  const payload = crypto.randomBytes(SIZE);
  const payloadFile = path.join(work, 'payload.bin');
  fs.writeFileSync(payloadFile, payload);
  const script = fileURLToPath(new URL('./wine/print-jobs.js', import.meta.url));

  // Waits for the jobs after `before`, checks each against `expected`, removes them.
  async function delivered(before, count, expected) {
    const jobs = await collectJobs(rig.jobsDir, before, { count, timeoutMs: 120000 });
    if (jobs.length !== count) throw new Error(`${jobs.length} of ${count} jobs arrived`);
    for (const job of jobs) {
      if (!fs.readFileSync(job.file).equals(expected)) throw new Error(`${job.file} differs from what was sent`);
      fs.rmSync(job.file, { force: true });
    }
  }

  // Each run: its jobs' times in ms, after all of them arrived byte for byte.
  async function run(kind, jobs) {
    const before = lastJobSeq(rig.jobsDir);
    let times;
    if (kind === 'reference') {
      const out = execFileSync(REFERENCE, [rig.printer, payloadFile, String(jobs)], { env, encoding: 'utf8' });
      const found = /^times:(.*)$/m.exec(out);
      if (!found) throw new Error(`cups_raw_print said: ${out.trim()}`);
      times = found[1].trim().split(/\s+/).map(Number);
    } else if (kind === 'lp') {
      times = [];
      for (let i = 0; i < jobs; i++) {
        const started = performance.now();
        execFileSync('lp', ['-d', rig.printer, '-o', 'raw', payloadFile], { env, stdio: 'ignore' });
        times.push(performance.now() - started);
      }
    } else {
      const result = await runInHost(rig, linuxHost, script, [MODULE, rig.printer, payloadFile, String(jobs)],
        { timeoutMs: 300000 });
      if (result.code !== 0 || !result.report?.times) throw new Error(`brindlecot exited ${result.code}: ${result.output.trim()}`);
      times = result.report.times;
    }
    await delivered(before, jobs, payload);
    return times;
  }

  for (const kind of ['reference', 'brindlecot', 'lp']) await run(kind, 3); // warm-up
  const times = { reference: [], brindlecot: [], lp: [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const kind of ['reference', 'brindlecot', 'lp']) times[kind].push(...(await run(kind, JOBS)));
  }

  // 100 MiB, until the printer has the whole job: through the module in this
  // process, and straight over TCP to the printer's port.
  process.env.CUPS_SERVER = rig.cups.socket; // before the module's first call
  const { PrintBufferToPrinterAsync } = createRequire(import.meta.url)(MODULE);
  const big = crypto.randomBytes(BIG);
  async function bigJob(kind) {
    const before = lastJobSeq(rig.jobsDir);
    const started = performance.now();
    if (kind === 'brindlecot') {
      await PrintBufferToPrinterAsync(big, rig.printer);
    } else {
      await new Promise((resolve, reject) => {
        const socket = net.connect(rig.loopbackPort, '127.0.0.1', () => socket.end(big));
        socket.on('error', reject);
        socket.on('close', resolve);
      });
    }
    const returned = performance.now() - started;
    const [job] = await collectJobs(rig.jobsDir, before, { count: 1, timeoutMs: 60000 });
    if (!job) throw new Error(`${kind}: the 100 MiB job did not arrive`);
    const deliveredMs = performance.now() - started;
    if (!fs.readFileSync(job.file).equals(big)) throw new Error(`${kind}: the 100 MiB job differs`);
    fs.rmSync(job.file, { force: true });
    return { returned, delivered: deliveredMs };
  }
  const bigTimes = { brindlecot: [], tcp: [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const kind of ['tcp', 'brindlecot']) bigTimes[kind].push(await bigJob(kind));
  }
  fs.rmSync(work, { recursive: true, force: true });

  return {
    size: SIZE,
    jobs: JOBS * ROUNDS,
    host: linuxHost.id,
    // Medians: cupsd delivers the earlier jobs meanwhile, which now and then
    // holds one submission up.
    brindlecotMs: median(times.brindlecot),
    referenceMs: median(times.reference),
    lpMs: median(times.lp),
    big: {
      size: BIG,
      brindlecotReturnedMs: median(bigTimes.brindlecot.map((t) => t.returned)),
      brindlecotDeliveredMs: median(bigTimes.brindlecot.map((t) => t.delivered)),
      tcpDeliveredMs: median(bigTimes.tcp.map((t) => t.delivered)),
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(JSON.stringify(await cupsBenchmark(process.argv[2]), null, 2));
}
