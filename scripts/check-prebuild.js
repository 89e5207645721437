'use strict';
// Run by `npm pack` and `npm publish` (prepack): the package ships a module
// for each platform it supports and compiles nothing on install, so refuse to
// pack unless all three are there and each is what its folder says. They are
// built by `npm run build:win64`, `build:linux-x64` and `build:linux-arm64`;
// this only checks them.
const fs = require('node:fs');
const path = require('node:path');
const { prebuildPath, prebuildRelative } = require('../harness/paths');

const IMAGE_FILE_MACHINE_AMD64 = 0x8664;
const IMAGE_FILE_DLL = 0x2000;
const EM_X86_64 = 62;
const EM_AARCH64 = 183;
const ET_DYN = 3;

// Returns why `image` is not a Windows x64 DLL, or null.
function notWindowsX64(image) {
  // A PE image: "MZ", the PE header's offset at 0x3c, "PE\0\0", then the machine.
  const pe = image.length >= 0x40 && image.toString('latin1', 0, 2) === 'MZ' ? image.readUInt32LE(0x3c) : -1;
  if (pe < 0 || pe + 24 > image.length || image.toString('latin1', pe, pe + 4) !== 'PE\0\0') {
    return 'is not a Windows module';
  }
  if (image.readUInt16LE(pe + 4) !== IMAGE_FILE_MACHINE_AMD64) return 'is not built for x64';
  if ((image.readUInt16LE(pe + 22) & IMAGE_FILE_DLL) === 0) return 'is not a DLL';
  return null;
}

// Returns a check for a 64-bit little-endian ELF shared object for `machine`.
function notLinux(machine, arch) {
  return (image) => {
    // ELF header: magic, class 2 (64-bit), data 1 (little-endian); e_type at 16, e_machine at 18.
    if (image.length < 64 || image.toString('latin1', 0, 4) !== '\x7fELF') return 'is not a Linux module';
    if (image[4] !== 2 || image[5] !== 1) return 'is not a 64-bit little-endian module';
    if (image.readUInt16LE(18) !== machine) return `is not built for ${arch}`;
    if (image.readUInt16LE(16) !== ET_DYN) return 'is not a shared object';
    return null;
  };
}

const prebuilds = [
  ['win32-x64', 'win64', notWindowsX64],
  ['linux-x64', 'linux-x64', notLinux(EM_X86_64, 'x64')],
  ['linux-arm64', 'linux-arm64', notLinux(EM_AARCH64, 'arm64')],
];

let failed = false;
for (const [folder, script, check] of prebuilds) {
  const relative = prebuildRelative(folder);
  let reason;
  try {
    reason = check(fs.readFileSync(prebuildPath(folder, path.join(__dirname, '..'))));
  } catch (error) {
    reason = error.code === 'ENOENT' ? 'is missing' : `cannot be read (${error.code})`;
  }
  if (reason) {
    console.error(`prepack: ${relative} ${reason}; build it with \`npm run build:${script}\` first.`);
    failed = true;
  }
}
if (failed) process.exit(1);
