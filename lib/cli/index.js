'use strict';
// brindlecot on the command line: the printers, one job from a file or
// standard input, the jobs of a printer, and a watch of printers and jobs.
// run(argv, io) is the whole command; bin/brindlecot.js hands it the
// process's own.
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { EXIT, UsageError, InputError, Interrupted } = require('./status');
const { COMMANDS, TARGET } = require('./commands');
const { usage, overview, commandHelp } = require('./usage');
const { connect, NoSpooler } = require('./spooler');
const { askPassword } = require('./password');
const { LANGUAGE_HINT } = require('./language');
const { addWatch } = require('../watch');

// The module as an installed package loads it; BRINDLECOT_MODULE names
// another module file (the project's tests point it at their test build).
function loadModule(env) {
  const file = env.BRINDLECOT_MODULE;
  // A native module file gets the package's face, WatchPrinters included.
  return file ? addWatch(require(path.resolve(file))) : require('../../index.js');
}

// parseArgs takes only its own keys.
const parserOptions = (options) => Object.fromEntries(Object.entries(options)
  .map(([name, { type, short }]) => [name, short ? { type, short } : { type }]));

// Every command's options, to find the command among them: the first operand.
const ANY_OPTION = parserOptions(Object.assign({}, ...Object.values(COMMANDS).map(({ options }) => options)));
const TOP_OPTIONS = { help: { type: 'boolean', short: 'h' }, version: { type: 'boolean' } };

function strictParse(argv, options, command) {
  try {
    return parseArgs({ args: argv, options, allowPositionals: true, strict: true });
  } catch (error) {
    throw new UsageError(error.message.split('\n')[0].replace(/\. To specify a positional.*$/, ''), command);
  }
}

// -> { command, operands: { NAME: value }, options: { name: value } } or { top: { help, version } }
function parse(argv) {
  const [command] = parseArgs({ args: argv, options: ANY_OPTION, allowPositionals: true, strict: false }).positionals;
  if (command === undefined) return { top: strictParse(argv, TOP_OPTIONS).values };
  if (!Object.hasOwn(COMMANDS, command)) throw new UsageError(`unknown command '${command}'`);
  const definition = COMMANDS[command];
  const { values, positionals } = strictParse(argv, parserOptions(definition.options), command);
  if (values.help) return { command, operands: {}, options: { help: true } };
  const given = positionals.slice(1);
  const needed = definition.operands.filter(({ optional }) => !optional);
  if (given.length < needed.length) throw new UsageError(`${command} needs ${needed.map(({ name }) => name).join(' ')}`, command);
  if (given.length > definition.operands.length && !definition.operands.at(-1)?.many) {
    throw new UsageError(`too many arguments: ${given.slice(definition.operands.length).join(' ')}`, command);
  }
  const operands = {};
  definition.operands.forEach(({ name, check, many }, i) => {
    const checked = (text) => (check ? check(text, command) : text);
    // The last operand may take every argument left: a list, or absent.
    if (many) {
      if (given.length > i) operands[name] = given.slice(i).map(checked);
    } else if (given[i] !== undefined) {
      operands[name] = checked(given[i]);
    }
  });
  const options = {};
  for (const [name, value] of Object.entries(values)) {
    const { check } = definition.options[name];
    options[name] = check ? check(value, command) : value;
  }
  return { command, operands, options };
}

// Ctrl-C while the command waits: the wait ends, the job stays.
function interruptible(signals) {
  let listening = false;
  let interrupt;
  const interrupted = new Promise((resolve, reject) => {
    interrupt = () => reject(new Interrupted());
  });
  interrupted.catch(() => {});
  return {
    until(promise) {
      if (!listening) signals.on('SIGINT', interrupt);
      listening = true;
      return Promise.race([promise, interrupted]);
    },
    stop() {
      if (listening) signals.removeListener('SIGINT', interrupt);
    },
  };
}

function whoAndWhere(settings, env) {
  let user = settings.user ?? env.USER;
  if (!user) {
    try {
      user = os.userInfo().username;
    } catch {
      user = 'you';
    }
  }
  return { user, server: settings.server ?? env.CUPS_SERVER ?? 'localhost' };
}

/**
 * Runs the command line `argv` (the arguments after the command's name) and
 * resolves with its exit status; never exits the process.
 * io (each optional, the process's own by default):
 *   stdout, stderr  writable streams: results on stdout, everything else on stderr
 *                   (a stream's isTTY and columns shape the status line)
 *   stdin           a readable stream: print's input, and the password on a
 *                   terminal (isTTY, setRawMode)
 *   env             the environment: BRINDLECOT_MODULE, CUPS_SERVER, USER
 *   loadModule()    returns the module (default: BRINDLECOT_MODULE, else the package's)
 *   signals         an EventEmitter of 'SIGINT' (default: process), heard while print waits and watch runs
 */
async function run(argv, io = {}) {
  const stdout = io.stdout ?? process.stdout;
  const stderr = io.stderr ?? process.stderr;
  const stdin = io.stdin ?? process.stdin;
  const env = io.env ?? process.env;
  const load = io.loadModule ?? (() => loadModule(env));
  const interrupts = interruptible(io.signals ?? process);

  const fail = (message, code) => {
    stderr.write(`brindlecot: ${String(message).split('\n')[0]}${code ? ` (${code})` : ''}\n`);
  };
  const out = {
    text: (text) => {
      stdout.write(text);
    },
    json: (value) => {
      stdout.write(`${JSON.stringify(value, null, 2)}\n`);
    },
  };

  let command;
  try {
    const parsed = parse(argv);
    if (parsed.top) {
      if (!parsed.top.version && !parsed.top.help) throw new UsageError('a command is needed');
      out.text(parsed.top.version ? `${require('../../package.json').version}\n` : overview(COMMANDS, TARGET));
      return EXIT.ok;
    }
    command = parsed.command;
    const { operands, options } = parsed;
    const definition = COMMANDS[command];
    const context = { operands, options, out, io: { stdout, stderr, stdin, env }, fail, until: interrupts.until,
      commands: COMMANDS, target: TARGET };
    if (options.help) {
      out.text(commandHelp(COMMANDS, command));
      return EXIT.ok;
    }
    if (command !== 'help') {
      const settings = Object.fromEntries(Object.keys(TARGET)
        .filter((name) => options[name] !== undefined).map((name) => [name, options[name]]));
      context.spooler = connect(load(), settings, () => {
        const { user, server } = whoAndWhere(settings, env);
        return askPassword(stdin, stderr, `Password for ${user} on ${server}? `);
      });
    }
    return (await definition.action(context)) ?? EXIT.ok;
  } catch (error) {
    return failure(error, command, fail, stderr);
  } finally {
    interrupts.stop();
  }
}

function failure(error, command, fail, stderr) {
  if (error instanceof Interrupted) return EXIT.interrupted;
  if (error instanceof UsageError || error?.code === 'ERR_INVALID_ARGUMENT') {
    // ERR_INVALID_ARGUMENT: the module's own rules (a document name too long, bad settings, ...).
    fail(error.message, error instanceof UsageError ? undefined : error.code);
    stderr.write(`usage: ${usage(COMMANDS, error.command ?? command)}\n`);
    return EXIT.usage;
  }
  if (error instanceof InputError) {
    fail(error.message, error.code);
    return EXIT.usage;
  }
  fail(error?.message ?? String(error), error instanceof NoSpooler ? undefined : error?.code);
  if (error?.code === 'ERR_FORMAT_UNSUPPORTED') fail(LANGUAGE_HINT);
  return EXIT.failed;
}

module.exports = { run };
