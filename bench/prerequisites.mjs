// What a benchmark over the rig needs before it measures. Each check answers
// with the reason a line cannot be measured instead of throwing, so that
// npm run bench prints that line as down and goes on.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { openRig, REPO } from '../harness/index.mjs';

// { rig } or { down }.
export function openBenchRig(rigDir) {
  if (!rigDir) return { down: 'no rig folder given' };
  try {
    return { rig: openRig(rigDir) };
  } catch (error) {
    return { down: error.message };
  }
}

// Builds the reference program with its bench/native script when missing;
// null when it is there, else why not.
export function referenceMissing(program, script) {
  if (fs.existsSync(program)) return null;
  const built = spawnSync('bash', [path.join(REPO, script)], { encoding: 'utf8' });
  return built.status === 0 ? null : `${path.basename(program)} did not build: ${built.stderr.trim()}`;
}
