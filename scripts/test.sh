#!/usr/bin/env bash
# The whole test run, from a fresh clone on a new machine: installs what it
# needs, builds every target, runs every suite, and stops what it started.
set -euo pipefail
cd "$(dirname "$0")/.."

section() { printf '\n=== %s\n' "$*"; }

section "system packages"
bash scripts/setup-system.sh

section "npm packages"
npm ci --no-audit --no-fund

section "C++ style (clang-format)"
bash scripts/check-format.sh

section "build: Linux test build"
bash scripts/build.sh linux
section "build: Windows x64 module"
bash scripts/build.sh win64

section "build: Linux x64 and arm64 modules over CUPS (Debian 11's toolchain)"
bash scripts/build.sh linux-x64
bash scripts/build.sh linux-arm64

section "native tests (GoogleTest)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
cmake -S . -B build-cups -DCMAKE_BUILD_TYPE=Release -DBRINDLECOT_SPOOLER=cups \
  -DBRINDLECOT_TESTS=ON >/dev/null
cmake --build build-cups -j "$(nproc)"
ctest --test-dir build-cups --output-on-failure -j "$(nproc)"

section "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/test-asan.sh native

section "script tests against the simulated spooler, and hardening: faults, load, argument fuzz (node:test), in this machine's Node and Node 18, 22, 24 and 26"
node scripts/test-sim-hosts.mjs

section "fuzzing the text conversions and error texts (libFuzzer, short run)"
bash scripts/fuzz.sh --short

section "the test runners themselves, the modules' make-up, the package and its type declarations"
# Bounded, so that a hung test fails the run instead of stalling it.
timeout --kill-after=10s 15m node --test test/harness/*.test.*js test/build/*.test.*js test/package/*.test.*js
npm run --silent test:types

section "end to end: the Linux modules through a private cupsd to a loopback printer (arm64 under qemu)"
node scripts/test-cups.mjs

section "the CUPS module under AddressSanitizer and UndefinedBehaviorSanitizer: the script suites, the CUPS faults and 256 concurrent calls against a private cupsd"
bash scripts/test-asan.sh cups

section "end to end: the Windows module in node.exe, bun and deno under Wine 8 and Wine 10, through CUPS to a loopback printer"
node scripts/test-e2e.mjs
