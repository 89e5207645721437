'use strict';
// The command line's values: each option and operand is checked here, once,
// and handed on as what the module takes.
const { UsageError } = require('./status');
const { SHORT_NAMES, documentFormat } = require('./formats');
const { LONGEST_INTERVAL_MS } = require('../watch/arguments');

const MAX_JOB_ID = 4294967295;
const ENCRYPTIONS = ['never', 'if-requested', 'required'];

// A check gets the text and the command; it returns the value or throws.
const refuse = (command, message) => {
  throw new UsageError(message, command);
};

function printer(text, command) {
  if (text.trim() === '') refuse(command, 'PRINTER cannot be blank');
  return text;
}

function jobId(text, command) {
  const id = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(id >= 1 && id <= MAX_JOB_ID)) refuse(command, `ID must be a job number from 1 to ${MAX_JOB_ID}, not '${text}'`);
  return id;
}

function waitSeconds(text, command) {
  const seconds = Number(text);
  if (text.trim() === '' || !Number.isFinite(seconds) || seconds <= 0) {
    refuse(command, `--wait takes a number of seconds above 0, not '${text}'`);
  }
  return seconds;
}

function intervalMs(text, command) {
  const ms = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(ms >= 1 && ms <= LONGEST_INTERVAL_MS)) {
    refuse(command, `--interval takes whole milliseconds from 1 to ${LONGEST_INTERVAL_MS}, not '${text}'`);
  }
  return ms;
}

// null for raw.
function format(text, command) {
  const type = documentFormat(text);
  if (type === undefined) {
    refuse(command, `--format takes a media type (TYPE/SUBTYPE) or one of ${Object.keys(SHORT_NAMES).join(', ')}, not '${text}'`);
  }
  return type;
}

// HOST, HOST:PORT, [IPV6]:PORT, or a local socket's path; the module has the last word.
function server(text, command) {
  if (text.trim() === '' || /\s/.test(text)) refuse(command, `--server takes HOST[:PORT], not '${text}'`);
  const port = /^(?:\[[^\]]*\]|[^:]*):([^:]*)$/.exec(text)?.[1];
  if (port !== undefined && !(/^[0-9]+$/.test(port) && Number(port) >= 1 && Number(port) <= 65535)) {
    refuse(command, `--server's PORT must be a number from 1 to 65535, not '${port}'`);
  }
  return text;
}

function encryption(text, command) {
  if (!ENCRYPTIONS.includes(text)) refuse(command, `--encryption takes ${ENCRYPTIONS.join(', ')}, not '${text}'`);
  return text;
}

function user(text, command) {
  if (text.trim() === '') refuse(command, '--user cannot be blank');
  return text;
}

function command(text, command, commands) {
  if (!Object.hasOwn(commands, text)) refuse(command, `unknown command '${text}'`);
  return text;
}

module.exports = { command, printer, jobId, waitSeconds, intervalMs, format, server, encryption, user, ENCRYPTIONS };
