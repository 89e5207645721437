'use strict';
// A module that is the test build with some functions replaced, and a
// Spooler whose every `new` is kept: for what the simulated spooler cannot
// show of the command (the settings it hands on, the answers of a CUPS
// server or a printer application).
const FUNCTIONS = ['PrintBufferToPrinterAsync', 'SubmitJobAsync', 'GetJobAsync', 'GetJobsAsync', 'CancelJobAsync',
  'WaitForJobAsync', 'GetPrintersAsync', 'GetDefaultPrinterAsync', 'GetPrinterInfoAsync'];

// -> { module, made: [settings of each new Spooler], calls: [[via, name, ...args]] }
// `via` is 'module' or 'Spooler'; replaced(name, ...args) for each name in `replace`.
function standIn(base, replace = {}) {
  const made = [];
  const calls = [];
  const functions = (via) => Object.fromEntries(FUNCTIONS.map((name) => [name, (...args) => {
    calls.push([via, name, ...args]);
    return (replace[name] ?? base[name])(...args);
  }]));
  class Spooler {
    constructor(settings) {
      made.push(settings);
      Object.assign(this, functions('Spooler'));
    }
  }
  return { module: { ...functions('module'), Spooler }, made, calls };
}

// An Error of a job function.
const spoolerError = (message, code) => Object.assign(new Error(message), { code });

module.exports = { standIn, spoolerError };
