'use strict';
// What each command does, given its checked values: { spooler, operands,
// options, out, io, fail, until, commands, target }. Each returns its exit
// status, or nothing for 0.
const { EXIT } = require('./status');
const { readInput } = require('./input');
const { follow } = require('./follow');
const { printerFields, jobFields, jobTable, statusWriter } = require('./show');
const { overview, commandHelp } = require('./usage');
const { LANGUAGE_HINT, formatRefused } = require('./language');

async function printers({ spooler, options, out }) {
  const list = await spooler.GetPrintersAsync();
  if (options.json) return out.json(list);
  if (!list.length) return out.text('no printers\n');
  return out.text(list.map((printer) =>
    `${printer.isDefault ? '*' : ' '} ${printer.name}${printer.isNetwork ? ' (network)' : ''}\n`).join(''));
}

async function info({ spooler, operands: { PRINTER }, options, out }) {
  const answer = await spooler.GetPrinterInfoAsync(PRINTER);
  return options.json ? out.json(answer) : out.text(printerFields(answer));
}

async function print({ spooler, operands: { PRINTER, FILE }, options, out, io, fail, until }) {
  const data = await readInput(FILE, io.stdin);
  const jobOptions = {};
  if (options.name !== undefined) jobOptions.documentName = options.name;
  if (options.format) jobOptions.documentFormat = options.format;
  const job = await spooler.SubmitJobAsync(data, PRINTER, Object.keys(jobOptions).length ? jobOptions : undefined);
  if (options.json && options.wait === undefined) return out.json(job);
  if (!options.json) out.text(`job ${job.id} accepted by ${job.printer}\n`);
  if (options.wait === undefined) return EXIT.ok;

  // The status goes to standard error: standard output holds only the results.
  const status = options.json ? null : statusWriter(io.stderr);
  let end;
  try {
    end = await follow(spooler, job.printer, job.id, options.wait,
      { onStatus: status ? (line) => status.show(line) : undefined, until });
  } finally {
    status?.end();
  }
  if (options.json) out.json(end);
  if (end.timedOut) {
    fail(`job ${end.id} had not ended after ${options.wait} s: it is ${end.state}`);
    return EXIT.timedOut;
  }
  if (end.state === 'canceled' || end.state === 'aborted') {
    fail(`job ${end.id} was ${end.state}${end.message ? `: ${end.message}` : ''}`);
    if (formatRefused(end)) fail(LANGUAGE_HINT);
    return EXIT.failed;
  }
  return EXIT.ok;
}

async function jobs({ spooler, operands: { PRINTER }, options, out }) {
  const list = await spooler.GetJobsAsync(PRINTER);
  if (options.json) return out.json(list);
  return out.text(list.length ? jobTable(list) : `no jobs waiting on ${PRINTER}\n`);
}

async function job({ spooler, operands: { PRINTER, ID }, options, out }) {
  const answer = await spooler.GetJobAsync(PRINTER, ID);
  return options.json ? out.json(answer) : out.text(jobFields(answer));
}

async function cancel({ spooler, operands: { PRINTER, ID }, options, out }) {
  const canceled = await spooler.CancelJobAsync(PRINTER, ID);
  if (options.json) return out.json(canceled);
  return out.text(canceled ? `job ${ID} canceled\n` : `job ${ID} had already ended or is not known to ${PRINTER}\n`);
}

function help({ operands: { COMMAND }, out, commands, target }) {
  return out.text(COMMAND === undefined ? overview(commands, target) : commandHelp(commands, COMMAND));
}

module.exports = { printers, info, print, jobs, job, cancel, help };
