#!/usr/bin/env bash
# npm run test:sim: the Linux test build and the suites that run against its
# simulated spooler (GoogleTest through ctest, then node:test), nothing else:
# no root, no system packages, no Wine, no rig. Needs cmake, a C++ compiler,
# GoogleTest and Node, and installs the npm packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Again when package-lock.json changed since the last install.
[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
bash scripts/build.sh linux
ctest --test-dir build --output-on-failure -j "$(nproc)"
# No rig folder and the simulator target, whatever the caller's environment says.
env -u BRINDLECOT_RIG_DIR BRINDLECOT_TARGET=sim node --test test/script/*.test.*js test/hardening/*.test.*js test/cli/*.test.*js
