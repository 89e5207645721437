#!/usr/bin/env node
'use strict';
// The brindlecot command: lib/cli with this process's arguments and streams.
const { run } = require('../lib/cli');

run(process.argv.slice(2)).then(
  (status) => {
    // Interrupted: the wait's pending poll is not waited for.
    if (status === 130) process.exit(status);
    process.exitCode = status;
  },
  (error) => {
    process.stderr.write(`brindlecot: ${error?.stack ?? error}\n`);
    process.exitCode = 1;
  },
);
