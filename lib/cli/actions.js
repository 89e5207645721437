'use strict';
// What each command does, given its checked values: { spooler, operands,
// options, out, io, fail, until, commands, target }. Each returns its exit
// status, or nothing for 0.
const { EXIT } = require('./status');
const { readInput } = require('./input');
const { follow } = require('./follow');
const { printerFields, jobFields, jobTable, statusWriter, eventLine } = require('./show');
const { overview, commandHelp } = require('./usage');
const { LANGUAGE_HINT, formatRefused } = require('./language');
const { canAskPassword } = require('./password');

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

const WATCH_EVENTS = ['printer', 'job', 'added', 'removed', 'ready', 'unreachable', 'reachable'];

// Until interrupted: one line per event on standard output, every event (a
// listener's, not a reader's that may skip states). A server that asks for a
// password is asked once, on a terminal, and watched anew with it; none
// given ends the command as the others end. Without a terminal the watch
// goes on, and tells each outage.
async function watch({ spooler, operands: { PRINTER }, options, out, io, fail, until }) {
  const printers = PRINTER ?? null;
  const watchOptions = { jobs: !options['no-jobs'] };
  if (options.interval !== undefined) watchOptions.intervalMs = options.interval;
  const present = new Set();
  let watcher = null;
  let asked = false;
  let stop;
  const stopped = new Promise((resolve, reject) => {
    stop = reject;
  });

  const open = () => {
    watcher = spooler.WatchPrinters(printers, watchOptions);
    for (const type of WATCH_EVENTS) watcher.on(type, show);
  };
  function show(event) {
    const time = new Date().toISOString();
    out.text(options.json ? `${JSON.stringify({ time, ...event })}\n` : `${time} ${eventLine(event, watcher.mode)}\n`);
    if (event.type === 'printer') present.add(event.name);
    if (event.type === 'ready') {
      for (const name of printers ?? []) if (!present.has(name)) fail(`no printer ${name} now: watching for it`);
    }
    if (event.type === 'unreachable' && event.code === 'ERR_AUTH_REQUIRED' && !asked && canAskPassword(io.stdin)) {
      asked = true;
      watcher.close();
      spooler.withPassword(event).then((given) => {
        if (!given) throw Object.assign(new Error(event.message), { code: event.code });
        open();
      }).catch(stop);
    }
  }

  try {
    open();
    return await until(stopped);
  } finally {
    watcher?.close();
  }
}

function help({ operands: { COMMAND }, out, commands, target }) {
  return out.text(COMMAND === undefined ? overview(commands, target) : commandHelp(commands, COMMAND));
}

module.exports = { printers, info, print, jobs, job, cancel, watch, help };
