'use strict';
// Loads the Windows x64 module shipped in prebuilds/win32-x64/. Elsewhere it
// throws at once, before node-gyp-build looks at any folder: a build/Release
// left in the package by a developer's test build must never be what loads.

const here = `${process.platform}-${process.arch}`;

if (here !== 'win32-x64') {
  throw new Error(
    `brindlecot supports 64-bit Windows (win32-x64) only; this is ${here}. ` +
      'It prints through the Windows print spooler and ships no module for other platforms.',
  );
}

module.exports = require('node-gyp-build')(__dirname);
