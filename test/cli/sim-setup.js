'use strict';
// Preloaded (node --require) into a brindlecot command under test. The
// simulated spooler lives in the process that loads it, so the command's own
// process sets up its printers, from BRINDLECOT_SIM_SETUP (JSON):
//   { printers: [{ name, options? }], default?: name, calls?: [[control, ...args]],
//     submit?: [{ printer, data, documentName? }] }
// `calls` are any of the simulator's controls, made in order after the
// printers; `submit` jobs are then made with the module the command loads
// (BRINDLECOT_MODULE), as an earlier run of the command would have made them. With BRINDLECOT_SIM_JOURNAL set, the spooler's jobs are written
// there as JSON when the process exits (data as base64).
const fs = require('node:fs');
const { simReleaseDir } = require('../../harness/paths');

const sim = require(`${simReleaseDir(process.env.BRINDLECOT_RELEASE_DIR)}/spooler_sim.node`);
const setup = JSON.parse(process.env.BRINDLECOT_SIM_SETUP || '{}');
sim.reset();
for (const { name, options } of setup.printers ?? []) sim.addPrinter(name, options ?? {});
if (setup.default !== undefined) sim.setDefault(setup.default);
for (const [control, ...args] of setup.calls ?? []) sim[control](...args);
if (setup.submit?.length) {
  const brindlecot = require(process.env.BRINDLECOT_MODULE);
  for (const { printer, data, documentName } of setup.submit) {
    brindlecot.SubmitJob(Buffer.from(data), printer, documentName === undefined ? undefined : { documentName });
  }
}

const journal = process.env.BRINDLECOT_SIM_JOURNAL;
if (journal) {
  process.on('exit', () => {
    const jobs = sim.jobs().map((job) => ({ ...job, data: job.data ? Buffer.from(job.data).toString('base64') : null }));
    fs.writeFileSync(journal, JSON.stringify(jobs));
  });
}
