// Benchmark 12: GetPrintersAsync through the rig's cupsd against the one bare
// CUPS-Get-Printers request for the attributes the list reports
// (build-cups/bench/cups_printer_list, a new connection per request), with
// 10, 100 and 400 queues in the cupsd, alternating in the same run (goal: at
// most 1.3x at 400), and the requests each costs, counted in cupsd's access
// log. The queues are made here and removed again.
//
//   node bench/cups_printers.mjs RIG_DIR
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { REPO } from '../harness/index.mjs';
import { median, operationsOf } from './measure.mjs';
import { loadCupsModule, openCupsBench } from './prerequisites.mjs';

const ROUNDS = 5;
const LISTS = 20;
const QUEUE_COUNTS = [10, 100, 400];
const REFERENCE = path.join(REPO, 'build-cups', 'bench', 'cups_printer_list');

export async function cupsPrintersBenchmark(rigDir) {
  const { rig, env, lp, down } = openCupsBench(rigDir, REFERENCE);
  if (down) return { down };
  const brindlecot = loadCupsModule(rig);
  const reference = (repeat) => {
    const out = execFileSync(REFERENCE, [String(repeat)], { env, encoding: 'utf8' });
    const found = /^(\d+) requests, (\d+) queues.*\ntimes:(.*)$/m.exec(out);
    if (!found) throw new Error(`cups_printer_list said: ${out.trim()}`);
    return { queues: Number(found[2]), times: found[3].trim().split(/\s+/).map(Number) };
  };
  async function timed(count) {
    const times = [];
    for (let i = 0; i < count; i++) {
      const started = performance.now();
      await brindlecot.GetPrintersAsync();
      times.push(performance.now() - started);
    }
    return times;
  }

  const made = [];
  const result = [];
  const requests = {
    brindlecot: await operationsOf(rig.cups, () => brindlecot.GetPrintersAsync()),
    reference: await operationsOf(rig.cups, () => reference(1)),
  };
  try {
    for (const count of QUEUE_COUNTS) {
      while (reference(1).queues < count) {
        const name = `brindlecot-bench-list-${String(made.length).padStart(3, '0')}`;
        lp('lpadmin', '-p', name, '-E', '-v', `socket://127.0.0.1:${rig.loopbackPort}`);
        made.push(name);
      }
      const { queues } = reference(3); // warm-up
      const listed = await brindlecot.GetPrintersAsync();
      if (listed.length !== queues) throw new Error(`GetPrintersAsync gave ${listed.length} of ${queues} queues`);
      const times = { brindlecot: [], reference: [] };
      for (let round = 0; round < ROUNDS; round++) {
        times.reference.push(...reference(LISTS).times);
        times.brindlecot.push(...(await timed(LISTS)));
      }
      result.push({ queues, lists: LISTS * ROUNDS,
        brindlecotMs: median(times.brindlecot), referenceMs: median(times.reference) });
    }
  } finally {
    for (const name of made.reverse()) {
      try {
        lp('lpadmin', '-x', name);
      } catch {}
    }
  }
  return { lists: result, requests };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(JSON.stringify(await cupsPrintersBenchmark(process.argv[2]), null, 2));
}
