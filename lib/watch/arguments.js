'use strict';
// WatchPrinters' arguments, checked at the call with the module's own rules
// and words: a TypeError for a wrong type, an Error for a broken rule, both
// with the code ERR_INVALID_ARGUMENT.

const OPTIONS = ['jobs', 'intervalMs', 'timeoutMs'];
const DEFAULT_INTERVAL_MS = 1000;
// An hour: a CUPS subscription's lease is renewed at this pace, and a lease
// much longer would outlive a program killed without close() by as much.
const LONGEST_INTERVAL_MS = 3600000;
const LONGEST_TIMEOUT_MS = 2147483647;

function refused(Kind, message) {
  const error = new Kind(message);
  error.code = 'ERR_INVALID_ARGUMENT';
  return error;
}
const wrongType = (message) => refused(TypeError, message);
const brokenRule = (message) => refused(Error, message);

const isAbsent = (value) => value === undefined || value === null;
const isInteger = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

// The names to watch, each once in the order given; null for every printer.
function checkPrinters(printers) {
  if (isAbsent(printers)) return null;
  if (!Array.isArray(printers)) throw wrongType('printers must be an array of printer names');
  if (printers.length === 0) throw brokenRule('printers cannot be empty: leave it out to watch every printer');
  printers.forEach((name, i) => {
    if (typeof name !== 'string') throw wrongType(`printers[${i}] must be a string`);
    if (name === '') throw brokenRule(`printers[${i}] cannot be blank`);
    if (name.includes('\0')) throw brokenRule(`printers[${i}] cannot contain NUL characters`);
  });
  return [...new Set(printers)];
}

// -> { jobs, intervalMs, timeoutMs? }, as the engine takes them.
function checkOptions(options) {
  if (isAbsent(options)) return { jobs: true, intervalMs: DEFAULT_INTERVAL_MS };
  if (typeof options !== 'object' || Array.isArray(options)) throw wrongType('options must be an object');
  for (const key of Object.keys(options)) {
    if (!OPTIONS.includes(key)) throw brokenRule(`options.${key} is not an option: jobs, intervalMs and timeoutMs are`);
  }
  // Own keys only, as the module reads settings; undefined is left out.
  const own = (key, otherwise) => (Object.hasOwn(options, key) && options[key] !== undefined ? options[key] : otherwise);
  const jobs = own('jobs', true);
  const intervalMs = own('intervalMs', DEFAULT_INTERVAL_MS);
  const timeoutMs = own('timeoutMs', undefined);
  if (typeof jobs !== 'boolean') throw wrongType('options.jobs must be a boolean');
  if (typeof intervalMs !== 'number') throw wrongType('options.intervalMs must be a number');
  if (timeoutMs !== undefined && typeof timeoutMs !== 'number') throw wrongType('options.timeoutMs must be a number');
  if (!isInteger(intervalMs, 1, LONGEST_INTERVAL_MS)) {
    throw brokenRule(`options.intervalMs must be an integer from 1 to ${LONGEST_INTERVAL_MS}`);
  }
  if (timeoutMs !== undefined && !isInteger(timeoutMs, 1, LONGEST_TIMEOUT_MS)) {
    throw brokenRule(`options.timeoutMs must be an integer from 1 to ${LONGEST_TIMEOUT_MS}`);
  }
  return timeoutMs === undefined ? { jobs, intervalMs } : { jobs, intervalMs, timeoutMs };
}

module.exports = { checkPrinters, checkOptions, DEFAULT_INTERVAL_MS, LONGEST_INTERVAL_MS };
