'use strict';
// Loads the module built for this platform, by its path in
// prebuilds/<platform>-<arch>/: never a build/ folder, where a developer's
// test build (for another system) may sit. Elsewhere it throws at once.

const supported = ['win32-x64', 'linux-x64', 'linux-arm64'];
const here = `${process.platform}-${process.arch}`;

// The Linux modules are built for glibc; on musl (Alpine) they cannot load.
function isMusl() {
  if (process.platform !== 'linux') return false;
  const report = process.report;
  if (typeof report?.getReport !== 'function') return false;
  // The network part of the report is slow to gather and not needed.
  const excludeNetwork = report.excludeNetwork;
  try {
    report.excludeNetwork = true;
    const header = report.getReport().header;
    return typeof header === 'object' && header !== null && !header.glibcVersionRuntime;
  } catch {
    return false;
  } finally {
    report.excludeNetwork = excludeNetwork;
  }
}

const musl = supported.includes(here) && isMusl();
if (!supported.includes(here) || musl) {
  const what = musl ? `${here} with musl libc` : here;
  throw new Error(
    `brindlecot supports 64-bit Windows (win32-x64) and Linux with glibc on x64 and arm64 ` +
      `(linux-x64, linux-arm64); this is ${what}. It ships prebuilt modules for those platforms only.`,
  );
}

// WatchPrinters is made in script over the native watch engine.
const { addWatch } = require('./lib/watch');

module.exports = addWatch(require(`./prebuilds/${here}/brindlecot.node`));
