'use strict';
// Run by `npm pack` and `npm publish` (prepack): the package ships the Windows
// x64 module and compiles nothing on install, so refuse to pack without it.
// It is built by `npm run build:win64`; this only checks it.
const fs = require('node:fs');
const path = require('node:path');
const { prebuildPath, prebuildRelative } = require('../harness/paths');

const relative = prebuildRelative('win32-x64');
const file = prebuildPath('win32-x64', path.join(__dirname, '..'));

function fail(reason) {
  console.error(`prepack: ${relative} ${reason}; build it with \`npm run build:win64\` first.`);
  process.exit(1);
}

let image;
try {
  image = fs.readFileSync(file);
} catch (error) {
  fail(error.code === 'ENOENT' ? 'is missing' : `cannot be read (${error.code})`);
}

// A PE image: "MZ", the PE header's offset at 0x3c, "PE\0\0", then the machine.
const IMAGE_FILE_MACHINE_AMD64 = 0x8664;
const IMAGE_FILE_DLL = 0x2000;
const pe = image.length >= 0x40 && image.toString('latin1', 0, 2) === 'MZ' ? image.readUInt32LE(0x3c) : -1;
if (pe < 0 || pe + 24 > image.length || image.toString('latin1', pe, pe + 4) !== 'PE\0\0') {
  fail('is not a Windows module');
}
if (image.readUInt16LE(pe + 4) !== IMAGE_FILE_MACHINE_AMD64) fail('is not built for x64');
if ((image.readUInt16LE(pe + 22) & IMAGE_FILE_DLL) === 0) fail('is not a DLL');
