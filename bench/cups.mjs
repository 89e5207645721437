// Benchmarks 6-8: the Linux module through a real cupsd (the rig's, to its
// loopback printer), each as a ratio against a reference measured in the same
// run, alternating:
//   6. a small job through brindlecot (PrintBufferToPrinter in a loop in the
//      machine's node, one Print-Job) against two C clients of the machine's
//      libcups: build-cups/bench/cups_queue_print_job, one Print-Job carrying
//      the document, the least the protocol allows (goal: at most 1.1x), and
//      cups_raw_print, libcups' destination API (the queue and its
//      information, Create-Job, Send-Document), the calls the module once
//      made; the requests each costs are counted in cupsd's access log
//   7. the same job through `lp -o raw`, spawned per job from node, what
//      users do without the module, against brindlecot
//   8. 100 MiB through brindlecot against the same bytes written straight to
//      the printer's TCP port, each until the printer has them all
// Every job is checked byte for byte where it arrives. 9-11 (the job
// functions) are below.
//
//   node bench/cups.mjs RIG_DIR [print|jobs]
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import {
  collectJobs, hostsFor, lastJobSeq, REPO, runInHost,
} from '../harness/index.mjs';
import { delivered, median, operationsOf, timed, timesOf } from './measure.mjs';
import { CUPS_MODULE, loadCupsModule, openCupsBench, referenceMissing } from './prerequisites.mjs';

const JOBS = 100;
const ROUNDS = 5;
const SIZE = 16 * 1024;
const BIG = 100 * 2 ** 20;
const REFERENCE = path.join(REPO, 'build-cups', 'bench', 'cups_raw_print');
const PRINT_JOB = path.join(REPO, 'build-cups', 'bench', 'cups_queue_print_job');

export async function cupsBenchmark(rigDir) {
  const { rig, env, down } = openCupsBench(rigDir, REFERENCE);
  if (down) return { down };
  const missing = referenceMissing(PRINT_JOB, 'bench/native/build-cups.sh');
  if (missing) return { down: missing };
  const [linuxHost] = hostsFor('cups');

  const work = path.join(rig.dir, 'bench-cups');
  fs.mkdirSync(work, { recursive: true });
  const payload = crypto.randomBytes(SIZE);
  const payloadFile = path.join(work, 'payload.bin');
  fs.writeFileSync(payloadFile, payload);
  const script = fileURLToPath(new URL('./wine/print-jobs.js', import.meta.url));

  // Each run: its jobs' times in ms, after all of them arrived byte for byte.
  async function run(kind, jobs) {
    const before = lastJobSeq(rig.jobsDir);
    let times;
    if (kind === 'reference' || kind === 'printJob') {
      const program = kind === 'reference' ? REFERENCE : PRINT_JOB;
      const out = execFileSync(program, [rig.printer, payloadFile, String(jobs)], { env, encoding: 'utf8' });
      times = timesOf(out, path.basename(program));
    } else if (kind === 'lp') {
      times = [];
      for (let i = 0; i < jobs; i++) {
        const started = performance.now();
        execFileSync('lp', ['-d', rig.printer, '-o', 'raw', payloadFile], { env, stdio: 'ignore' });
        times.push(performance.now() - started);
      }
    } else {
      const result = await runInHost(rig, linuxHost, script, [CUPS_MODULE, rig.printer, payloadFile, String(jobs)],
        { timeoutMs: 300000 });
      if (result.code !== 0 || !result.report?.times) throw new Error(`brindlecot exited ${result.code}: ${result.output.trim()}`);
      times = result.report.times;
    }
    await delivered(rig.jobsDir, before, jobs, payload);
    return times;
  }

  const kinds = ['reference', 'printJob', 'brindlecot', 'lp'];
  for (const kind of kinds) await run(kind, 3); // warm-up
  const times = { reference: [], printJob: [], brindlecot: [], lp: [] };
  for (let round = 0; round < ROUNDS; round++) {
    for (const kind of kinds) times[kind].push(...(await run(kind, JOBS)));
  }

  // What one job costs in requests, each way (the module in this process:
  // the same routine as in the loop above).
  const { PrintBufferToPrinter, PrintBufferToPrinterAsync } = loadCupsModule(rig);
  const counted = async (job) => {
    const before = lastJobSeq(rig.jobsDir);
    const operations = await operationsOf(rig.cups, job);
    await delivered(rig.jobsDir, before, 1, payload);
    return operations;
  };
  const requests = {
    brindlecot: await counted(() => PrintBufferToPrinter(payload, rig.printer)),
    reference: await counted(() => execFileSync(REFERENCE, [rig.printer, payloadFile, '1'], { env })),
    printJob: await counted(() => execFileSync(PRINT_JOB, [rig.printer, payloadFile, '1'], { env })),
  };

  // 100 MiB, until the printer has the whole job: through the module in this
  // process, and straight over TCP to the printer's port.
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
    printJobMs: median(times.printJob),
    lpMs: median(times.lp),
    requests,
    big: {
      size: BIG,
      brindlecotReturnedMs: median(bigTimes.brindlecot.map((t) => t.returned)),
      brindlecotDeliveredMs: median(bigTimes.brindlecot.map((t) => t.delivered)),
      tcpDeliveredMs: median(bigTimes.tcp.map((t) => t.delivered)),
    },
  };
}


// Benchmarks 9-11: the job functions through the rig's cupsd, each against
// the bare request it needs, in the same run, alternating, with the requests
// each costs counted in cupsd's access log:
//   9. GetJobAsync on a job that is processing (its printer does not
//      listen) against cups_job_requests' Get-Job-Attributes on a new
//      connection (goal: at most 1.1x); GetJob on the script thread beside it
//  10. SubmitJobAsync against PrintBufferToPrinterAsync, the same job
//      (goal: at most 1.05x); every job is checked where it arrives
//  11. GetJobsAsync of a stopped queue holding 1,000 jobs against one bare
//      Get-Jobs request, with 10, 100 and 400 queues in the cupsd (goal: at
//      most 1.3x); then what its bound costs (goal: at most 1.05x): every
//      call of the module is bounded, by default at 30 s, so the module with
//      a bound of its own and with the default is set against the requests
//      GetJobsAsync makes, made in C without a bound (cups_job_requests -m),
//      and with the module's bound (-m -b), which is libcups' share of it
// The queues and jobs are made here and removed again.
const QUERIES = 200;
const HELD_JOBS = 1000;
const LISTS = 20;
const QUEUE_COUNTS = [10, 100, 400];
const BOUND_MS = 30000;
const REQUESTS = path.join(REPO, 'build-cups', 'bench', 'cups_job_requests');

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export async function cupsJobsBenchmark(rigDir) {
  const { rig, env, lp, down } = openCupsBench(rigDir, REQUESTS);
  if (down) return { down };
  const brindlecot = loadCupsModule(rig);
  if (typeof brindlecot.GetJobAsync !== 'function') return { down: 'the module has no job functions' };
  const reference = (...args) => timesOf(execFileSync(REQUESTS, args, { env, encoding: 'utf8' }), 'cups_job_requests');
  const queues = [];
  const addQueue = (name, uri) => {
    lp('lpadmin', '-p', name, '-E', '-v', uri);
    queues.push(name);
    return name;
  };
  const result = {};
  // Which step a failure comes from: the module's texts do not say.
  let step = '9, a job at a printer that does not listen';
  try {
    // 9. A job that stays processing: its printer does not listen.
    const deaf = addQueue('brindlecot-bench-deaf', `socket://127.0.0.1:${await freePort()}`);
    const { id } = await brindlecot.SubmitJobAsync(Buffer.from('never printed'), deaf);
    for (let i = 0; (await brindlecot.GetJobAsync(deaf, id)).state !== 'processing'; i++) {
      if (i > 200) throw new Error('the job at the deaf printer never started processing');
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    step = '9, GetJob';
    reference('get', deaf, String(id), '20'); // warm-up
    await timed(20, () => brindlecot.GetJobAsync(deaf, id));
    const query = { brindlecot: [], sync: [], reference: [] };
    for (let round = 0; round < ROUNDS; round++) {
      query.reference.push(...reference('get', deaf, String(id), String(QUERIES)));
      query.brindlecot.push(...(await timed(QUERIES, () => brindlecot.GetJobAsync(deaf, id))));
      query.sync.push(...(await timed(QUERIES, () => brindlecot.GetJob(deaf, id))));
    }
    const getJobRequests = {
      brindlecot: await operationsOf(rig.cups, () => brindlecot.GetJobAsync(deaf, id)),
      reference: await operationsOf(rig.cups, () => reference('get', deaf, String(id), '1')),
    };
    lp('cancel', '-a', deaf);
    result.getJob = { queries: QUERIES * ROUNDS, brindlecotMs: median(query.brindlecot), syncMs: median(query.sync),
      referenceMs: median(query.reference), requests: getJobRequests };

    // 10. The same small job both ways, each until the printer has it all.
    step = '10, SubmitJobAsync';
    const payload = crypto.randomBytes(SIZE);
    const submit = { submitJob: [], print: [] };
    const calls = {
      submitJob: () => brindlecot.SubmitJobAsync(payload, rig.printer),
      print: () => brindlecot.PrintBufferToPrinterAsync(payload, rig.printer),
    };
    for (let round = -1; round < ROUNDS; round++) {
      for (const kind of ['print', 'submitJob']) {
        const before = lastJobSeq(rig.jobsDir);
        const count = round < 0 ? 3 : JOBS;
        const times = await timed(count, calls[kind]);
        await delivered(rig.jobsDir, before, count, payload, kind);
        if (round >= 0) submit[kind].push(...times);
      }
    }
    result.submitJob = { size: SIZE, jobs: JOBS * ROUNDS, submitJobMs: median(submit.submitJob), printMs: median(submit.print) };

    // 11. A stopped queue holding 1,000 jobs, among more and more queues.
    step = '11, 1,000 jobs in a stopped queue';
    const held = addQueue('brindlecot-bench-held', `socket://127.0.0.1:${rig.loopbackPort}`);
    lp('cupsdisable', held);
    const small = Buffer.from('held\n');
    for (let i = 0; i < HELD_JOBS; i++) brindlecot.SubmitJob(small, held, { documentName: `held ${i + 1}` });
    result.getJobs = [];
    result.getJobsRequests = {
      brindlecot: await operationsOf(rig.cups, () => brindlecot.GetJobsAsync(held)),
      reference: await operationsOf(rig.cups, () => reference('list', held, '1')),
    };
    for (const count of QUEUE_COUNTS) {
      // The rig's own queue counts too.
      while (queues.length + 1 < count) {
        addQueue(`brindlecot-bench-${String(queues.length).padStart(3, '0')}`, `socket://127.0.0.1:${rig.loopbackPort}`);
      }
      step = `11, GetJobsAsync at ${count} queues`;
      const listed = await brindlecot.GetJobsAsync(held);
      if (listed.length !== HELD_JOBS) throw new Error(`GetJobsAsync gave ${listed.length} of ${HELD_JOBS} jobs`);
      reference('list', held, '3'); // warm-up
      const list = { brindlecot: [], reference: [] };
      for (let round = 0; round < ROUNDS; round++) {
        list.reference.push(...reference('list', held, String(LISTS)));
        list.brindlecot.push(...(await timed(LISTS, () => brindlecot.GetJobsAsync(held))));
      }
      const queueCount = lp('lpstat', '-e').trim().split('\n').length;
      result.getJobs.push({ queues: queueCount, jobs: HELD_JOBS, lists: LISTS * ROUNDS,
        brindlecotMs: median(list.brindlecot), referenceMs: median(list.reference) });
    }

    // 11, the bound: the same list, bounded as a caller chooses and by
    // default, against the same requests in C, unbounded and bounded alike.
    step = '11, the bound';
    const spooler = new brindlecot.Spooler({ timeoutMs: BOUND_MS });
    const bound = { settings: [], default: [], unbounded: [], bounded: [] };
    const runs = {
      settings: () => timed(LISTS, () => spooler.GetJobsAsync(held)),
      default: () => timed(LISTS, () => brindlecot.GetJobsAsync(held)),
      unbounded: () => reference('-m', 'list', held, String(LISTS)),
      bounded: () => reference('-m', '-b', String(BOUND_MS), 'list', held, String(LISTS)),
    };
    for (const run of Object.values(runs)) await run(); // warm-up
    for (let round = 0; round < ROUNDS; round++) {
      for (const [kind, run] of Object.entries(runs)) bound[kind].push(...(await run()));
    }
    result.bound = { jobs: HELD_JOBS, lists: LISTS * ROUNDS, boundMs: BOUND_MS,
      ...Object.fromEntries(Object.entries(bound).map(([kind, times]) => [`${kind}Ms`, median(times)])),
      requests: await operationsOf(rig.cups, () => reference('-m', 'list', held, '1')) };
  } catch (error) {
    error.message = `${step}: ${error.message}`;
    throw error;
  } finally {
    for (const name of queues.reverse()) {
      try {
        lp('cancel', '-a', name);
        lp('lpadmin', '-x', name);
      } catch {}
    }
  }
  return result;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const only = process.argv[3];
  if (only !== 'jobs') console.log(JSON.stringify(await cupsBenchmark(process.argv[2]), null, 2));
  if (only !== 'print') console.log(JSON.stringify(await cupsJobsBenchmark(process.argv[2]), null, 2));
}
