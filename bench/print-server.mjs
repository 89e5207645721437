// Benchmarks 13-16: the Linux module against a print server over a delayed
// link (the rig's print server: Debian 13's cupsd behind the relay, 10 ms
// each way, to its class of three queues), each as a ratio against a
// reference measured in the same run, alternating, medians over the rounds:
//  13. one 16 KiB job with SubmitJobAsync against build-cups/bench/
//      cups_print_job, one Print-Job carrying the document on a connection of
//      its own (goal: at most 1.1x)
//  14. the same job with `lp -h SERVER -o raw` spawned per job from node,
//      what users do without the module (goal: brindlecot at least 3x faster)
//  15. GetJobAsync of a job that has printed against cups_get_job, one
//      Get-Job-Attributes on a connection of its own (goal: at most 1.1x)
//  16. jobs/s of 50 tills (harness/till.mjs, processes of their own) of 20
//      jobs each against 50 cups_print_job processes of 20 jobs each (goal:
//      at least 0.9x)
// Every job is checked byte for byte where it arrives. The module reaches the
// server as a till does (tillFunctions), in a process of its own: libcups
// keeps the server it first read per thread, and the other CUPS benchmarks
// load the module with the rig's own cupsd.
//
//   node bench/print-server.mjs RIG_DIR   (prints the figures as JSON)
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { lastJobSeq, printServerClients, startPrintServer, startTills, tillFunctions } from '../harness/index.mjs';
import { delivered as deliveredTo, median, timed, timesOf } from './measure.mjs';
import { CUPS_MODULE } from './prerequisites.mjs';

const ROUNDS = 5;
const JOBS = 20;
const QUERIES = 50;
const TILLS = 50;
const TILL_JOBS = 20;
const TILL_ROUNDS = 3;
const SIZE = 16 * 1024;
const DELAY_MS = 10;

const execFileAsync = promisify(execFile);

export async function printServerBenchmark(rigDir) {
  if (!rigDir) return { down: 'no rig folder given' };
  if (process.platform !== 'linux' || process.arch !== 'x64') return { down: 'needs linux-x64' };
  if (process.getuid?.() !== 0) return { down: 'the print server runs chrooted, which needs root' };
  if (!fs.existsSync(CUPS_MODULE)) return { down: `${CUPS_MODULE} is missing (npm run build:linux-x64)` };
  const clients = printServerClients();
  const server = await startPrintServer(path.join(rigDir, 'print-server-bench'), { delayMs: DELAY_MS });
  try {
    return await measure(server, clients);
  } finally {
    await server.close();
  }
}

async function measure(server, clients) {
  const queue = server.queues.class;
  const uri = server.uri(queue);
  const env = server.env();
  process.env.HOME = server.home;
  const { functions: brindlecot, via } = tillFunctions(CUPS_MODULE, { server: server.server() });
  const work = fs.mkdtempSync(path.join(server.dir, 'bench-'));
  const payload = crypto.randomBytes(SIZE);
  const payloadFile = path.join(work, 'payload.bin');
  fs.writeFileSync(payloadFile, payload);

  const delivered = (before, count) => deliveredTo(server.jobsDir, before, count, payload);
  const jobRuns = {
    reference: async (n) => timesOf((await execFileAsync(clients.printJob, ['-r', String(n), uri, payloadFile], { env })).stdout,
      'cups_print_job'),
    brindlecot: (n) => timed(n, () => brindlecot.SubmitJobAsync(payload, queue)),
    lp: (n) => timed(n, () => execFileAsync('lp', ['-h', server.server(), '-d', queue, '-o', 'raw', payloadFile], { env })),
  };
  const times = { reference: [], brindlecot: [], lp: [] };
  for (let round = -1; round < ROUNDS; round++) {
    for (const [kind, run] of Object.entries(jobRuns)) {
      const count = round < 0 ? 2 : JOBS;
      const before = lastJobSeq(server.jobsDir);
      const taken = await run(count);
      await delivered(before, count);
      if (round >= 0) times[kind].push(...taken);
    }
  }

  // A job that has printed: one Get-Job-Attributes either way.
  const before = lastJobSeq(server.jobsDir);
  const { id } = await brindlecot.SubmitJobAsync(payload, queue);
  await delivered(before, 1);
  const queryRuns = {
    reference: async (n) => timesOf((await execFileAsync(clients.getJob, ['-r', String(n), uri, String(id)], { env })).stdout,
      'cups_get_job'),
    brindlecot: (n) => timed(n, () => brindlecot.GetJobAsync(queue, id)),
  };
  const queries = { reference: [], brindlecot: [] };
  for (let round = -1; round < ROUNDS; round++) {
    for (const [kind, run] of Object.entries(queryRuns)) {
      const taken = await run(round < 0 ? 3 : QUERIES);
      if (round >= 0) queries[kind].push(...taken);
    }
  }

  // Many at once: jobs/s from the first job's start to the last one's end.
  const total = TILLS * TILL_JOBS;
  const manyRuns = {
    reference: async () => {
      const started = performance.now();
      await Promise.all(Array.from({ length: TILLS },
        () => execFileAsync(clients.printJob, ['-r', String(TILL_JOBS), uri, payloadFile], { env })));
      return total / ((performance.now() - started) / 1000);
    },
    brindlecot: async () => {
      const tills = await startTills({ count: TILLS, jobs: TILL_JOBS, module: CUPS_MODULE, printer: queue,
        document: payloadFile, settings: { server: server.server() }, env: { HOME: server.home } });
      tills.go();
      await tills.settle(() => Infinity);
      return tills.perSecond();
    },
  };
  const rates = { reference: [], brindlecot: [] };
  for (let round = 0; round < TILL_ROUNDS; round++) {
    for (const [kind, run] of Object.entries(manyRuns)) {
      const start = lastJobSeq(server.jobsDir);
      rates[kind].push(await run());
      await delivered(start, total);
    }
  }
  fs.rmSync(work, { recursive: true, force: true });

  return {
    via,
    delayMs: DELAY_MS,
    size: SIZE,
    jobs: JOBS * ROUNDS,
    brindlecotMs: median(times.brindlecot),
    referenceMs: median(times.reference),
    lpMs: median(times.lp),
    getJob: { queries: QUERIES * ROUNDS, brindlecotMs: median(queries.brindlecot), referenceMs: median(queries.reference) },
    tills: { tills: TILLS, jobs: TILL_JOBS, rounds: TILL_ROUNDS, brindlecotPerSecond: median(rates.brindlecot),
      referencePerSecond: median(rates.reference) },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(JSON.stringify(await printServerBenchmark(process.argv[2])));
}
