// Every host a script can run in: the one list, so that adding a host is one
// entry. A host is
//   id          how runs, tests and failures name it
//   os          'windows' (runs under a Wine of the rig) or 'linux'
//   wine        the Wine it runs under (windows hosts; see wines.mjs)
//   targets     the targets (capabilities.js) whose suites run in it
//   executable  () => its program's path, fetched into the cache when missing
//   argv        (script, args) => the arguments that run a script file
import { ensureNodeWin } from './node-win.mjs';

const runsScriptFile = (script, args) => [script, ...args];

function nodeExe(version, { wine }) {
  return {
    id: `node.exe ${version}`,
    os: 'windows',
    wine,
    version,
    targets: ['wine'],
    executable: () => ensureNodeWin(version),
    argv: runsScriptFile,
  };
}

export const HOSTS = [
  // Wine 8 runs node.exe up to 23; 24 and later abort at start there.
  nodeExe('18.20.8', { wine: 'wine8' }),
  nodeExe('20.20.2', { wine: 'wine8' }),
  nodeExe('22.22.2', { wine: 'wine8' }),
  {
    id: `node ${process.versions.node} (this machine's)`,
    os: 'linux',
    version: process.versions.node,
    targets: ['sim', 'cups'],
    executable: () => process.execPath,
    argv: runsScriptFile,
  },
];

// The host that the demo, the Wine benchmark and the Wine load run print from.
export const DEFAULT_WINDOWS_HOST = 'node.exe 20.20.2';

export function host(id) {
  const found = HOSTS.find((h) => h.id === id);
  if (!found) throw new Error(`unknown host ${id}: one of ${HOSTS.map((h) => h.id).join(', ')}`);
  return found;
}

// The hosts whose runs cover `target`.
export const hostsFor = (target) => HOSTS.filter((h) => h.targets.includes(target));
