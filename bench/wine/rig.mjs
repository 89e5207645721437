// The Wine rig a benchmark or load run prints through: the rig.json that
// BRINDLECOT_RIG_JSON names (the project's runner passes the one it started;
// scripts/bench.sh starts one in .rig-bench). Nothing here starts or
// stops a rig.
import fs from 'node:fs';
import path from 'node:path';

export const REPO = path.resolve(new URL('../..', import.meta.url).pathname);
export const MODULE = path.join(REPO, 'prebuilds', 'win32-x64', 'brindlecot.node');
export const RAW_PRINT = path.join(REPO, 'build-win64', 'bench', 'raw_print.exe');

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The rig description, or { down: reason } when there is none to use.
export function findRig(rigJson = process.env.BRINDLECOT_RIG_JSON) {
  if (!rigJson) return { down: 'BRINDLECOT_RIG_JSON is not set' };
  let rig;
  try {
    rig = JSON.parse(fs.readFileSync(rigJson, 'utf8'));
  } catch (error) {
    return { down: `cannot read ${rigJson}: ${error.code ?? error.message}` };
  }
  const dead = Object.entries(rig.pids ?? {}).filter(([, pid]) => !alive(pid)).map(([name]) => name);
  if (dead.length) return { down: `${dead.join(', ')} of ${rigJson} not running` };
  return { rig, dir: path.dirname(path.resolve(rigJson)) };
}

// The rig's own modules, loaded with BRINDLECOT_RIG_DIR pointing at this
// rig, so that their scratch files go there and not into another rig.
export async function rigModules(dir) {
  process.env.BRINDLECOT_RIG_DIR ??= dir;
  const wine = await import(new URL('../../scripts/rig/wine.mjs', import.meta.url));
  const jobs = await import(new URL('../../scripts/rig/jobs.mjs', import.meta.url));
  const nodeWin = await import(new URL('../../scripts/rig/node-win.mjs', import.meta.url));
  return { ...wine, ...jobs, ...nodeWin };
}

// node.exe 20 if the rig has it, else any it has, else fetched like the rig does.
export function nodeExeOf(rig, modules) {
  return rig.nodeExe?.['20.20.2'] ?? Object.values(rig.nodeExe ?? {})[0] ?? modules.ensureNodeWin('20.20.2');
}
