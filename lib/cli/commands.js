'use strict';
// The command table: each command's operands, its options and what it does.
// The options a command does not list are unknown to it.
const values = require('./values');
const actions = require('./actions');

const option = (type, about, extra = {}) => ({ type, about, ...extra });

// Where the spooler is: every command that reaches one takes these.
const TARGET = {
  server: option('string', 'the print server (default: the system\'s; CUPS_SERVER on Linux)',
    { value: 'HOST[:PORT]', check: values.server }),
  encryption: option('string', 'TLS to the server: never, if-requested or required',
    { value: 'WHEN', check: values.encryption }),
  user: option('string', 'the user name to give the server (default: yours)',
    { value: 'NAME', check: values.user }),
};
const JSON_OPTION = { json: option('boolean', 'print the result as JSON, and nothing else') };
const HELP = { help: option('boolean', 'say how to use the command', { short: 'h' }) };

const PRINTER = { name: 'PRINTER', check: values.printer };
const ID = { name: 'ID', check: values.jobId };

const COMMANDS = {
  printers: {
    about: 'Lists the printers; * marks the default one.',
    operands: [],
    options: { ...JSON_OPTION, ...TARGET },
    action: actions.printers,
  },
  info: {
    about: 'Says what the spooler knows of a printer: driver, port, formats, status, jobs.',
    operands: [PRINTER],
    options: { ...JSON_OPTION, ...TARGET },
    action: actions.info,
  },
  print: {
    about: [
      'Sends a file\'s bytes unchanged to a printer as one job.',
      'The job is raw unless --format names the bytes\' language. Reads standard input',
      'when FILE is - or absent, and prints the job id.',
    ].join('\n'),
    operands: [PRINTER, { name: 'FILE', optional: true }],
    options: {
      name: option('string', 'the document name the queue shows (default "Raw print document")', { value: 'TEXT' }),
      format: option('string', 'the bytes\' language: a MIME type, or zpl, epl, pcl, ps, pdf, raw (default raw)',
        { value: 'TYPE', check: values.format }),
      wait: option('string', 'then follow the job until it ends, at most SECONDS',
        { value: 'SECONDS', check: values.waitSeconds }),
      ...JSON_OPTION,
      ...TARGET,
    },
    action: actions.print,
  },
  jobs: {
    about: 'Lists the jobs of a printer that have not ended.',
    operands: [PRINTER],
    options: { ...JSON_OPTION, ...TARGET },
    action: actions.jobs,
  },
  job: {
    about: 'Says what the spooler knows of one job.',
    operands: [PRINTER, ID],
    options: { ...JSON_OPTION, ...TARGET },
    action: actions.job,
  },
  cancel: {
    about: 'Cancels a job that has not ended.',
    operands: [PRINTER, ID],
    options: { ...JSON_OPTION, ...TARGET },
    action: actions.cancel,
  },
  watch: {
    about: [
      'Prints each change of the printers and their jobs, until interrupted.',
      'First the state of each printer and its unfinished jobs, then a line for each',
      'change. Without PRINTER every printer, and those added later.',
    ].join('\n'),
    operands: [{ ...PRINTER, optional: true, many: true }],
    options: {
      interval: option('string', 'how often a CUPS server or a polled spooler is asked (default 1000)',
        { value: 'MS', check: values.intervalMs }),
      'no-jobs': option('boolean', 'printers only, no job lines'),
      json: option('boolean', 'print each event as one line of JSON, with its time'),
      ...TARGET,
    },
    action: actions.watch,
  },
  help: {
    about: 'Says how to use a command.',
    operands: [{ name: 'COMMAND', optional: true, check: (text, command) => values.command(text, command, COMMANDS) }],
    options: {},
    action: actions.help,
  },
};

for (const definition of Object.values(COMMANDS)) definition.options = { ...definition.options, ...HELP };

module.exports = { COMMANDS, TARGET };
