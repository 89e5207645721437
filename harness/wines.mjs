// The Wines a rig can serve, by name: each entry makes the Wine value (see
// wine.mjs) for a rig folder and its cupsd.
import { wine8 } from './wine.mjs';
import { wine10 } from './wine10.mjs';

export const WINES = { wine8, wine10 };

export function makeWine(name, rigDir, cups) {
  const make = WINES[name];
  if (!make) throw new Error(`unknown Wine ${name}: one of ${Object.keys(WINES).join(', ')}`);
  return make(rigDir, { cupsSocket: cups.socket, cupsDir: cups.dir });
}
