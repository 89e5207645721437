'use strict';
// Where things are: the repository, the modules each build makes, and the
// cache outside the clone. CommonJS with node: built-ins only, so that a test
// running inside a Windows host under Wine (node.exe, bun, deno) can load it.
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..');

// The shipped modules, one per platform-arch, in node-gyp-build's layout.
const prebuildRelative = (platformArch) => `prebuilds/${platformArch}/brindlecot.node`;
const prebuildPath = (platformArch, root = REPO) => path.join(root, ...prebuildRelative(platformArch).split('/'));
const prebuildDir = (platformArch, root = REPO) => path.dirname(prebuildPath(platformArch, root));

// The Linux test build and its simulator; `releaseDir` names another build of
// the same modules (build-asan/Release, say).
const simReleaseDir = (releaseDir) => (releaseDir ? path.resolve(releaseDir) : path.join(REPO, 'build', 'Release'));

// The reference program the rig check and the Wine benchmark compare with.
const RAW_PRINT = path.join(REPO, 'build-win64', 'bench', 'raw_print.exe');

// Fetched hosts and built roots are kept here, outside the clone, across runs.
function cacheDir(...parts) {
  const base = process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache');
  return path.join(base, 'brindlecot', ...parts);
}

module.exports = { REPO, prebuildRelative, prebuildPath, prebuildDir, simReleaseDir, RAW_PRINT, cacheDir };
