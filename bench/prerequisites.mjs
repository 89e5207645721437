// What a benchmark over the rig needs before it measures. Each check answers
// with the reason a line cannot be measured instead of throwing, so that
// npm run bench prints that line as down and goes on.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { openRig, prebuildPath, REPO } from '../harness/index.mjs';

export const CUPS_MODULE = prebuildPath('linux-x64');

// { rig } or { down }.
export function openBenchRig(rigDir) {
  if (!rigDir) return { down: 'no rig folder given' };
  try {
    return { rig: openRig(rigDir) };
  } catch (error) {
    return { down: error.message };
  }
}

// A benchmark file's entry as a child of its own: runs `measurements[name]`
// on the rig, prints its result as JSON and exits (2: no rig, or no such
// measurement; 1: it failed).
export function runMeasurement(file, measurements, rigDir, name) {
  const { rig, down } = openBenchRig(rigDir);
  if (down || !measurements[name]) {
    console.error(down ?? `usage: node ${file} RIG_DIR ${Object.keys(measurements).join('|')}`);
    process.exit(2);
  }
  measurements[name](rig).then(
    (result) => {
      console.log(JSON.stringify(result));
      process.exit(0);
    },
    (error) => {
      console.error(error);
      process.exit(1);
    },
  );
}

// Builds the reference program with its bench/native script when missing;
// null when it is there, else why not.
export function referenceMissing(program, script) {
  if (fs.existsSync(program)) return null;
  const built = spawnSync('bash', [path.join(REPO, script)], { encoding: 'utf8' });
  return built.status === 0 ? null : `${path.basename(program)} did not build: ${built.stderr.trim()}`;
}

// A benchmark of the Linux module through the rig's cupsd against the
// reference program `reference` (built by bench/native/build-cups.sh):
// { rig, env, lp } (env and lp reach the rig's cupsd) or { down }.
export function openCupsBench(rigDir, reference) {
  const { rig, down } = openBenchRig(rigDir);
  if (down) return { down };
  if (process.platform !== 'linux' || process.arch !== 'x64') return { down: 'needs linux-x64' };
  if (!fs.existsSync(CUPS_MODULE)) return { down: `${CUPS_MODULE} is missing (npm run build:linux-x64)` };
  const missing = referenceMissing(reference, 'bench/native/build-cups.sh');
  if (missing) return { down: missing };
  const env = { ...process.env, CUPS_SERVER: rig.cups.socket };
  const lp = (cmd, ...args) => execFileSync(cmd, args, { env, stdio: 'pipe', encoding: 'utf8' });
  return { rig, env, lp };
}

// The Linux module in this process, talking to the rig's cupsd: libcups
// reads CUPS_SERVER before the module's first call.
export function loadCupsModule(rig) {
  process.env.CUPS_SERVER = rig.cups.socket;
  return createRequire(import.meta.url)(CUPS_MODULE);
}
