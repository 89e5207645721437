'use strict';
// The simulated spooler set up for a command under test:
//   { printers: [{ name, options? }], default?: name, calls?: [[control, ...args]],
//     submit?: [{ printer, data, documentName? }] }
// `calls` are any of the simulator's controls, made in order after the
// printers; `submit` jobs are then made with `brindlecot` (the module under
// test), as an earlier run of the command would have made them.
const path = require('node:path');
const { simReleaseDir } = require('../../harness/paths');

const releaseDir = simReleaseDir(process.env.BRINDLECOT_RELEASE_DIR);
const modulePath = path.join(releaseDir, 'brindlecot.node');
const simPath = path.join(releaseDir, 'spooler_sim.node');

function simulate(sim, brindlecot, setup) {
  sim.reset();
  for (const { name, options } of setup.printers ?? []) sim.addPrinter(name, options ?? {});
  if (setup.default !== undefined) sim.setDefault(setup.default);
  for (const [control, ...args] of setup.calls ?? []) sim[control](...args);
  for (const { printer, data, documentName } of setup.submit ?? []) {
    brindlecot.SubmitJob(Buffer.from(data), printer, documentName === undefined ? undefined : { documentName });
  }
}

module.exports = { modulePath, simPath, simulate };
