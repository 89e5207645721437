'use strict';
// What --help and a usage mistake say, made from the command table.

const GENERAL_USAGE = 'brindlecot COMMAND [ARGUMENTS] [OPTIONS] (brindlecot --help)';

const EXIT_STATUSES = [
  'Exit status: 0 done, 1 the spooler refused or the job was canceled or',
  'aborted, 2 a usage mistake or unusable input, 3 --wait timed out,',
  '130 interrupted.',
];

function operandWord({ name, optional, many }) {
  const word = many ? `${name}...` : name;
  return optional ? `[${word}]` : word;
}

const synopsis = (name, { operands }) => [name, ...operands.map(operandWord)].join(' ');

const flag = (name, { type, value, short }) =>
  `${short ? `-${short}, ` : ''}--${name}${type === 'string' ? ` ${value}` : ''}`;

function usage(commands, name) {
  if (name === undefined) return GENERAL_USAGE;
  const definition = commands[name];
  const options = Object.entries(definition.options)
    .filter(([option]) => option !== 'help')
    .map(([option, { type, value }]) => `[--${option}${type === 'string' ? ` ${value}` : ''}]`);
  return ['brindlecot', synopsis(name, definition), ...options].join(' ');
}

function optionLines(options) {
  const width = Math.max(...options.map(([name, definition]) => flag(name, definition).length));
  return options.map(([name, definition]) => `  ${flag(name, definition).padEnd(width)}  ${definition.about}`);
}

function overview(commands, target) {
  const entries = Object.entries(commands);
  const width = Math.max(...entries.map(([name, definition]) => synopsis(name, definition).length));
  return [
    'usage: brindlecot COMMAND [ARGUMENTS] [OPTIONS]',
    '',
    ...entries.map(([name, definition]) => `  ${synopsis(name, definition).padEnd(width)}  ${definition.about.split('\n')[0]}`),
    '',
    'Every command but help takes:',
    ...optionLines([
      ['json', { type: 'boolean', about: 'print the result as JSON, and nothing else' }],
      ...Object.entries(target),
      ['help', { type: 'boolean', short: 'h', about: 'say how to use a command' }],
    ]),
    'and brindlecot itself:',
    ...optionLines([['version', { type: 'boolean', about: 'print the version' }]]),
    '',
    ...EXIT_STATUSES,
    '',
  ].join('\n');
}

function commandHelp(commands, name) {
  const { about, options } = commands[name];
  return [`usage: ${usage(commands, name)}`, '', about, '', ...optionLines(Object.entries(options)), ''].join('\n');
}

module.exports = { usage, overview, commandHelp };
