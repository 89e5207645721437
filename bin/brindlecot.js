#!/usr/bin/env node
'use strict';
// brindlecot on the command line: the printers, one raw job from a file or
// standard input, and the jobs of a printer. node: built-ins only.
//
// Exit status: 0 done (printed, or accepted when not waiting), 1 the spooler
// refused or the job ended canceled or aborted, 2 a usage error or unusable
// input, 3 the wait timed out.

const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');

const EXIT = { ok: 0, failed: 1, usage: 2, timedOut: 3 };

const COMMANDS = {
  printers: {
    synopsis: 'printers',
    usage: 'brindlecot printers [--json]',
    about: 'Lists the printers; * marks the default one.',
    operands: [0, 0],
  },
  info: {
    synopsis: 'info PRINTER',
    usage: 'brindlecot info PRINTER [--json]',
    about: 'Says what the spooler knows of a printer: driver, port, status, jobs.',
    operands: [1, 1],
  },
  print: {
    synopsis: 'print PRINTER [FILE]',
    usage: 'brindlecot print PRINTER [FILE] [--name TEXT] [--wait SECONDS] [--json]',
    about: [
      'Sends a file\'s bytes unchanged to a printer as one raw job.',
      'Reads standard input when FILE is - or absent, and prints the job id.',
      '  --name TEXT      the document name the queue shows (default "Raw print document")',
      '  --wait SECONDS   then follow the job until it ends, at most SECONDS',
    ].join('\n'),
    operands: [1, 2],
    options: ['name', 'wait'],
  },
  jobs: {
    synopsis: 'jobs PRINTER',
    usage: 'brindlecot jobs PRINTER [--json]',
    about: 'Lists the jobs of a printer that have not ended.',
    operands: [1, 1],
  },
  job: {
    synopsis: 'job PRINTER ID',
    usage: 'brindlecot job PRINTER ID [--json]',
    about: 'Says what the spooler knows of one job.',
    operands: [2, 2],
  },
  cancel: {
    synopsis: 'cancel PRINTER ID',
    usage: 'brindlecot cancel PRINTER ID [--json]',
    about: 'Cancels a job that has not ended.',
    operands: [2, 2],
  },
  help: {
    synopsis: 'help [COMMAND]',
    usage: 'brindlecot help [COMMAND]',
    about: 'Says how to use a command.',
    operands: [0, 1],
  },
};

const OPTIONS = {
  json: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
  name: { type: 'string' },
  wait: { type: 'string' },
};

class UsageError extends Error {
  constructor(message, command) {
    super(message);
    this.command = command;
  }
}

// Input the command cannot use (a missing file, empty input): said, no usage line.
class InputError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

const GENERAL_USAGE = 'brindlecot COMMAND [ARGUMENTS] [--json] (brindlecot --help)';

function overview() {
  const width = Math.max(...Object.values(COMMANDS).map(({ synopsis }) => synopsis.length));
  const lines = Object.values(COMMANDS).map(({ synopsis, about }) =>
    `  ${synopsis.padEnd(width)}  ${about.split('\n')[0]}`);
  return [
    'usage: brindlecot COMMAND [ARGUMENTS] [--json]',
    '',
    ...lines,
    '',
    '  --json      print the results as JSON, and nothing else',
    '  --help, -h  say how to use brindlecot, or a command',
    '  --version   print the version',
    '',
    'Exit status: 0 done, 1 the spooler refused or the job was canceled or',
    'aborted, 2 a usage error or unusable input, 3 --wait timed out.',
    '',
  ].join('\n');
}

function commandHelp(name) {
  const { usage, about } = COMMANDS[name];
  return `usage: ${usage}\n\n${about}\n`;
}

// The module as an installed package loads it; BRINDLECOT_MODULE names
// another module file (the project's tests point it at their test build).
function loadModule() {
  const file = process.env.BRINDLECOT_MODULE;
  return file ? require(path.resolve(file)) : require('../index.js');
}

function parse(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true });
  } catch (error) {
    const name = argv.find((arg) => COMMANDS[arg]);
    throw new UsageError(error.message.split('\n')[0].replace(/\. To specify a positional.*$/, ''), name);
  }
  const [command, ...operands] = parsed.positionals;
  return { command, operands, options: parsed.values };
}

function jobId(text, command) {
  if (!/^[0-9]+$/.test(text)) throw new UsageError(`ID must be a job number, not '${text}'`, command);
  return Number(text);
}

function waitSeconds(text) {
  const seconds = Number(text);
  if (text.trim() === '' || !Number.isFinite(seconds) || seconds <= 0) {
    throw new UsageError(`--wait takes a number of seconds above 0, not '${text}'`, 'print');
  }
  return seconds;
}

async function readInput(file) {
  if (file === undefined || file === '-') {
    if (file === undefined && process.stdin.isTTY) {
      throw new UsageError('no FILE given and standard input is a terminal', 'print');
    }
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    const data = Buffer.concat(chunks);
    if (data.length === 0) throw new InputError('standard input is empty: nothing to print');
    return data;
  }
  let data;
  try {
    if (fs.statSync(file).isDirectory()) throw new InputError(`${file} is a directory, not a file`, 'EISDIR');
    data = fs.readFileSync(file);
  } catch (error) {
    if (error instanceof InputError) throw error;
    const reason = { ENOENT: 'no such file', EACCES: 'permission denied', EISDIR: 'it is a directory' }[error.code];
    throw new InputError(`cannot read ${file}: ${reason ?? error.message}`, error.code);
  }
  if (data.length === 0) throw new InputError(`${file} is empty: nothing to print`);
  return data;
}

const write = (text) => {
  process.stdout.write(text);
};
const json = (value) => write(`${JSON.stringify(value, null, 2)}\n`);
const yesNo = (value) => (value ? 'yes' : 'no');
const words = (list) => (list.length ? list.join(', ') : 'none');

function fields(pairs) {
  const shown = pairs.filter(([, value]) => value !== undefined);
  const width = Math.max(...shown.map(([label]) => label.length)) + 1;
  return shown.map(([label, value]) => `${`${label}:`.padEnd(width)} ${value}\n`).join('');
}

function jobFields(job) {
  return fields([
    ['job', job.id],
    ['printer', job.printer],
    ['document', job.documentName ?? '(not known)'],
    ['state', `${job.state}${job.done ? ' (ended)' : ''}`],
    ['reasons', words(job.reasons)],
    ['printer status', words(job.printerStatus)],
    ['message', job.message ?? undefined],
    ['completed at', job.completedAt ? new Date(job.completedAt).toISOString() : undefined],
  ]);
}

// One line of what a job is doing: its state, the printer's status, the
// spooler's message.
function statusLine(job) {
  const parts = [`job ${job.id}: ${job.state}`];
  if (job.printerStatus.length) parts.push(`printer ${job.printerStatus.join(', ')}`);
  if (job.message) parts.push(job.message);
  return parts.join(' - ');
}

// Shows each new status: in place on a terminal, as a line of its own otherwise.
function statusWriter(stream) {
  let shown = null;
  const terminal = Boolean(stream.isTTY);
  return {
    show(line) {
      if (line === shown) return;
      shown = line;
      if (!terminal) {
        stream.write(`${line}\n`);
        return;
      }
      const room = (stream.columns || 80) - 1;
      stream.write(`\r${line.length > room ? `${line.slice(0, room - 1)}…` : line}\x1b[K`);
    },
    end() {
      if (terminal && shown !== null) stream.write('\n');
    },
  };
}

// Follows the job until it ends or the time is up: WaitForJobAsync in short
// slices, so that each state on the way is shown. A spooler that cannot be
// reached is asked again until the time is up.
async function follow(brindlecot, printer, id, seconds, onStatus) {
  const deadline = Date.now() + seconds * 1000;
  let last = null;
  let unreachable = null;
  for (;;) {
    const remaining = deadline - Date.now();
    if (remaining <= 0) break;
    try {
      last = await brindlecot.WaitForJobAsync(printer, id, {
        timeoutMs: onStatus ? Math.min(remaining, 500) : remaining,
        intervalMs: 250,
      });
      unreachable = null;
    } catch (error) {
      if (error.code !== 'ERR_SPOOLER_UNAVAILABLE') throw error;
      unreachable = error;
      onStatus?.(`job ${id}: the spooler does not answer`);
      continue;
    }
    onStatus?.(statusLine(last));
    if (last.done) return { ...last, timedOut: false };
  }
  if (unreachable) throw unreachable;
  return { ...last, timedOut: true };
}

const RUN = {
  async printers(brindlecot, operands, options) {
    const list = await brindlecot.GetPrintersAsync();
    if (options.json) return json(list);
    if (!list.length) return write('no printers\n');
    for (const printer of list) {
      write(`${printer.isDefault ? '*' : ' '} ${printer.name}${printer.isNetwork ? ' (network)' : ''}\n`);
    }
  },

  async info(brindlecot, [printer], options) {
    const info = await brindlecot.GetPrinterInfoAsync(printer);
    if (options.json) return json(info);
    write(fields([
      ['printer', info.name],
      ['driver', info.driverVersion === null ? info.driverName : `${info.driverName} (version ${info.driverVersion})`],
      ['datatype', info.datatype],
      ['port', info.portName],
      ['default', yesNo(info.isDefault)],
      ['network', yesNo(info.isNetwork)],
      ['status', info.status.length ? info.status.join(', ') : 'ready'],
      ['message', info.message ?? undefined],
      ['jobs', info.jobs],
    ]));
  },

  async print(brindlecot, [printer, file], options) {
    const seconds = options.wait === undefined ? null : Number(options.wait);
    const data = await readInput(file);
    const jobOptions = options.name === undefined ? undefined : { documentName: options.name };
    const job = await brindlecot.SubmitJobAsync(data, printer, jobOptions);
    if (seconds === null) {
      if (options.json) json(job);
      else write(`job ${job.id} accepted by ${job.printer}\n`);
      return EXIT.ok;
    }
    if (!options.json) write(`job ${job.id} accepted by ${job.printer}\n`);
    const status = options.json ? null : statusWriter(process.stdout);
    // Interrupted while waiting: the job stays; the status line is ended.
    process.once('SIGINT', () => {
      status?.end();
      process.exit(130);
    });
    let end;
    try {
      end = await follow(brindlecot, job.printer, job.id, seconds, status && ((line) => status.show(line)));
    } finally {
      status?.end();
    }
    if (options.json) json(end);
    if (end.timedOut) {
      fail(`job ${end.id} had not ended after ${seconds} s: it is ${end.state}`);
      return EXIT.timedOut;
    }
    if (end.state === 'canceled' || end.state === 'aborted') {
      fail(`job ${end.id} was ${end.state}${end.message ? `: ${end.message}` : ''}`);
      return EXIT.failed;
    }
    return EXIT.ok;
  },

  async jobs(brindlecot, [printer], options) {
    const list = await brindlecot.GetJobsAsync(printer);
    if (options.json) return json(list);
    if (!list.length) return write(`no jobs waiting on ${printer}\n`);
    const width = Math.max(...list.map((job) => String(job.id).length), 2);
    const stateWidth = Math.max(...list.map((job) => job.state.length), 5);
    write(`${'ID'.padStart(width)}  ${'STATE'.padEnd(stateWidth)}  DOCUMENT\n`);
    for (const job of list) {
      write(`${String(job.id).padStart(width)}  ${job.state.padEnd(stateWidth)}  ${job.documentName ?? ''}\n`);
    }
  },

  async job(brindlecot, [printer, id], options) {
    const job = await brindlecot.GetJobAsync(printer, Number(id));
    if (options.json) return json(job);
    write(jobFields(job));
  },

  async cancel(brindlecot, [printer, id], options) {
    const number = Number(id);
    const canceled = await brindlecot.CancelJobAsync(printer, number);
    if (options.json) return json(canceled);
    write(canceled ? `job ${number} canceled\n` : `job ${number} had already ended or is not known to ${printer}\n`);
  },
};

// One line on standard error: the message, and the code when there is one.
function fail(message, code) {
  const line = String(message).split('\n')[0];
  process.stderr.write(`brindlecot: ${line}${code ? ` (${code})` : ''}\n`);
}

// The command being run, for the usage line of an argument the module refused.
let running;

async function main(argv) {
  const { command, operands, options } = parse(argv);
  if (options.version) {
    write(`${require('../package.json').version}\n`);
    return EXIT.ok;
  }
  if (command === undefined) {
    if (options.help) {
      write(overview());
      return EXIT.ok;
    }
    throw new UsageError('a command is needed');
  }
  if (!COMMANDS[command]) throw new UsageError(`unknown command '${command}'`);
  if (command === 'help') {
    const [about] = operands;
    if (about !== undefined && !COMMANDS[about]) throw new UsageError(`unknown command '${about}'`, 'help');
    write(about === undefined ? overview() : commandHelp(about));
    return EXIT.ok;
  }
  if (options.help) {
    write(commandHelp(command));
    return EXIT.ok;
  }
  const definition = COMMANDS[command];
  const [least, most] = definition.operands;
  if (operands.length < least) throw new UsageError(`${command} needs ${definition.usage.split(' ').slice(2, 2 + least).join(' ')}`, command);
  if (operands.length > most) throw new UsageError(`too many arguments: ${operands.slice(most).join(' ')}`, command);
  for (const option of ['name', 'wait']) {
    if (options[option] !== undefined && !(definition.options ?? []).includes(option)) {
      throw new UsageError(`${command} takes no --${option}`, command);
    }
  }
  if (command === 'job' || command === 'cancel') jobId(operands[1], command);
  if (options.wait !== undefined) waitSeconds(options.wait);
  const brindlecot = loadModule();
  running = command;
  return (await RUN[command](brindlecot, operands, options)) ?? EXIT.ok;
}

main(process.argv.slice(2)).then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    if (error instanceof UsageError || error?.code === 'ERR_INVALID_ARGUMENT') {
      // ERR_INVALID_ARGUMENT: the module's own rules (a blank printer name,
      // an id out of range, a document name too long, ...).
      const command = error.command ?? running;
      fail(error.message, error instanceof UsageError ? undefined : error.code);
      process.stderr.write(`usage: ${command ? COMMANDS[command].usage : GENERAL_USAGE}\n`);
      process.exitCode = EXIT.usage;
    } else if (error instanceof InputError) {
      fail(error.message, error.code);
      process.exitCode = EXIT.usage;
    } else {
      fail(error?.message ?? String(error), error?.code);
      process.exitCode = EXIT.failed;
    }
  },
);
