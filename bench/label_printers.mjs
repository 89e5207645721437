// Benchmark 17: one label straight to a printer application, SubmitJobAsync
// to LPrint's ZPL printer by its URI against build-cups/bench/cups_print_job's
// bare Print-Job to the same URI in the same format (a new connection per
// job), alternating in the same run (goal: at most 1.1x). Both are timed to
// the printer's answer; every label is checked byte for byte at the Zebra
// printer behind LPrint, by the bytes that reach it: LPrint at times sends
// two jobs over one connection to it and opens one it leaves empty, which a
// label printer does not mind. Needs a rig started --printer-apps.
//
//   node bench/label_printers.mjs RIG_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { REPO, sleep } from '../harness/index.mjs';
import { openPrinterApps } from '../harness/lprint.mjs';
import { median, timesOf } from './measure.mjs';
import { loadCupsModule, openCupsBench } from './prerequisites.mjs';

const ROUNDS = 5;
const LABELS = 40;
const REFERENCE = path.join(REPO, 'build-cups', 'bench', 'cups_print_job');
const LABEL = Buffer.from('^XA^FO50,50^A0N,40,40^FDbrindlecot^FS^FO50,100^BCN,80,Y,N,N^FD0123456789^FS^XZ\n');

export async function labelPrinterBenchmark(rigDir) {
  const { rig, env, down } = openCupsBench(rigDir, REFERENCE);
  if (down) return { down };
  let apps;
  try {
    apps = openPrinterApps(rig.dir);
  } catch (error) {
    return { down: error.message };
  }
  const brindlecot = loadCupsModule(rig);
  const printer = apps.printers.zpl;
  const work = fs.mkdtempSync(path.join(rig.dir, 'bench-labels-'));
  const labelFile = path.join(work, 'label.zpl');
  fs.writeFileSync(labelFile, LABEL);

  // Each run's times in ms, once every label arrived whole.
  async function run(kind, count) {
    const seq = apps.lastJob(printer);
    let times = [];
    if (kind === 'reference') {
      const out = execFileSync(REFERENCE, ['-f', printer.format, '-r', String(count), printer.uri, labelFile],
        { env, encoding: 'utf8' });
      times = timesOf(out, 'cups_print_job');
    } else {
      for (let i = 0; i < count; i++) {
        const started = performance.now();
        await brindlecot.SubmitJobAsync(LABEL, printer.uri, { documentFormat: printer.format });
        times.push(performance.now() - started);
      }
    }
    const expected = Buffer.concat(Array(count).fill(LABEL));
    const jobs = await arrived(seq, expected.length);
    const got = Buffer.concat(jobs.map((job) => job.data));
    if (!got.equals(expected)) {
      throw new Error(`${kind}: the ${jobs.length} connections after job #${seq} at the printer ` +
        `(${got.length} bytes) are not the ${count} labels sent (${expected.length} bytes)`);
    }
    for (const job of jobs) fs.rmSync(job.file, { force: true });
    return times;
  }

  // The jobs after `seq` once they hold `bytes` in all (or a minute has
  // passed), and whatever came 200 ms later.
  async function arrived(seq, bytes) {
    const total = (jobs) => jobs.reduce((sum, job) => sum + job.data.length, 0);
    for (const end = Date.now() + 60000; Date.now() < end; await sleep(50)) {
      if (total(await apps.jobsAfter(printer, seq)) >= bytes) break;
    }
    return apps.jobsAfter(printer, seq, { settleMs: 200 });
  }

  try {
    for (const kind of ['reference', 'brindlecot']) await run(kind, 3); // warm-up
    const times = { reference: [], brindlecot: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const kind of ['reference', 'brindlecot']) times[kind].push(...(await run(kind, LABELS)));
    }
    return { size: LABEL.length, labels: LABELS * ROUNDS, brindlecotMs: median(times.brindlecot),
      referenceMs: median(times.reference) };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(JSON.stringify(await labelPrinterBenchmark(process.argv[2]), null, 2));
}
