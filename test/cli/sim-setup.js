'use strict';
// Preloaded (node --require) into a brindlecot command under test. The
// simulated spooler lives in the process that loads it, so the command's own
// process sets up its printers, from BRINDLECOT_SIM_SETUP (JSON, as sim.js
// describes), with the module the command loads (BRINDLECOT_MODULE). With
// BRINDLECOT_SIM_JOURNAL set, the spooler's jobs are written there as JSON
// when the process exits (data as base64).
const fs = require('node:fs');
const { simPath, simulate } = require('./sim');

const sim = require(simPath);
const setup = JSON.parse(process.env.BRINDLECOT_SIM_SETUP || '{}');
simulate(sim, setup.submit?.length ? require(process.env.BRINDLECOT_MODULE) : null, setup);

const journal = process.env.BRINDLECOT_SIM_JOURNAL;
if (journal) {
  process.on('exit', () => {
    const jobs = sim.jobs().map((job) => ({ ...job, data: job.data ? Buffer.from(job.data).toString('base64') : null }));
    fs.writeFileSync(journal, JSON.stringify(jobs));
  });
}
