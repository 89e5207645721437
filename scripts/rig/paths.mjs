// Where the rig keeps its state, and how it reports progress.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
// BRINDLECOT_RIG_DIR gives a run a rig of its own (prefix, cupsd, printer):
// two Wine processes printing in one prefix corrupt each other's jobs.
export const RIG_DIR = process.env.BRINDLECOT_RIG_DIR
  ? path.resolve(process.env.BRINDLECOT_RIG_DIR)
  : path.join(REPO, '.rig');

// Progress goes to stderr so that `start` can print rig.json cleanly on stdout.
export function step(message) {
  process.stderr.write(`rig: ${message}\n`);
}
