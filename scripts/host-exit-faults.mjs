// How often a host ends by a signal after its tests have passed: runs each
// file RUNS times in the host, through a rig of its own, and counts how each
// run ended. Compare test/script/printing.test.js with the files in
// test/wine/host-exit/ (the same shape without the module, without it and
// without printing) on a loaded machine, e.g. with a CPU hog beside it.
//   node scripts/host-exit-faults.mjs --host 'deno.exe 2.9.6' --runs 40 FILE...
import path from 'node:path';
import { parseArgs } from 'node:util';
import { host as hostById, hostPath, REPO, runInHost, startRig, stopRig } from '../harness/index.mjs';

const { values, positionals: files } = parseArgs({
  allowPositionals: true,
  options: { host: { type: 'string' }, runs: { type: 'string', default: '20' }, rig: { type: 'string' } },
});
if (!values.host || files.length === 0) {
  console.error('usage: node scripts/host-exit-faults.mjs --host ID [--runs N] [--rig DIR] FILE...');
  process.exit(2);
}
const host = hostById(values.host);
const rig = await startRig(values.rig ?? path.join(REPO, '.rig-host-exit'), { hosts: [host] });
try {
  for (const file of files.map((f) => path.resolve(f))) {
    const ends = {};
    for (let i = 0; i < Number(values.runs); i++) {
      const r = await runInHost(rig, host, file, [], {
        test: true, cwd: REPO,
        env: { BRINDLECOT_TARGET: 'wine', BRINDLECOT_JOBS_DIR: hostPath(host, rig.jobsDir), BRINDLECOT_PRINTER: rig.printer },
      });
      const end = `${host.allPassed(r.output) ? 'all passed' : 'not all passed'}, then ${r.signal ?? `exit ${r.code}`}`;
      ends[end] = (ends[end] ?? 0) + 1;
      if (r.code !== 0) console.log(`${path.relative(REPO, file)} run ${i + 1}: ${end}; the output's end:\n${r.output.trimEnd().split('\n').slice(-4).join('\n')}`);
    }
    console.log(`${path.relative(REPO, file)} in ${host.id} under ${host.wine}, ${values.runs} runs: ${JSON.stringify(ends)}`);
  }
} finally {
  await stopRig(rig.dir);
}
