'use strict';
// The command's exit statuses, and the errors that carry one.

const EXIT = { ok: 0, failed: 1, usage: 2, timedOut: 3, interrupted: 130 };

// A mistake in the command line: said with the command's usage line.
class UsageError extends Error {
  constructor(message, command) {
    super(message);
    this.command = command;
  }
}

// Input the command cannot print (a missing file, empty input): said, no usage line.
class InputError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// Ctrl-C while the command waited or asked for a password.
class Interrupted extends Error {
  constructor() {
    super('interrupted');
  }
}

module.exports = { EXIT, UsageError, InputError, Interrupted };
