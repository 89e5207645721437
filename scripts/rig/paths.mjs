// Where the rig keeps its state, and how it reports progress.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const RIG_DIR = path.join(REPO, '.rig');

// Progress goes to stderr so that `start` can print rig.json cleanly on stdout.
export function step(message) {
  process.stderr.write(`rig: ${message}\n`);
}
