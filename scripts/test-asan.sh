#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer over the Linux test build
# (build-asan/) and the Linux module over CUPS (build-asan-cups/), with gcc;
# any finding ends the run with an error.
#   scripts/test-asan.sh          all of the parts below
#   scripts/test-asan.sh native   the native tests only: the quick part
#   scripts/test-asan.sh sim      the native tests, then the script suites
#                                 with the simulator's modules under ASan
#                                 (node preloads libasan)
#   scripts/test-asan.sh cups     the CUPS module under ASan against a rig's
#                                 cupsd of its own: the script suites (prints,
#                                 queries, failures), the CUPS faults and 256
#                                 concurrent calls, and the calls against the
#                                 print server (bounds, credentials, TLS)
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}
case "$part" in all | native | sim | cups) ;; *) echo "usage: $0 [all|native|sim|cups]" >&2; exit 2 ;; esac

export CC=gcc CXX=g++
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# node itself is not instrumented and keeps memory until exit, so leak
# detection is off wherever node runs; every other check stays on.
node_asan_options=detect_leaks=0:strict_string_checks=1:check_initialization_order=1
libasan=$(gcc -print-file-name=libasan.so)

if [ "$part" != cups ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLECOT_SANITIZE="address;undefined" >/dev/null
  targets=()
  [ "$part" = native ] && targets=(--target native_tests allocation_failure_tests)
  cmake --build build-asan -j "$(nproc)" "${targets[@]}"
  echo "asan: native tests"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
  [ "$part" = native ] && exit 0

  # The Wine load test is left out: Wine must not inherit the preloaded
  # runtime.
  echo "asan: script suites, modules from build-asan/Release, runtime $libasan"
  (
    unset BRINDLECOT_RIG_DIR BRINDLECOT_TARGET
    LD_PRELOAD="$libasan" ASAN_OPTIONS=$node_asan_options \
    BRINDLECOT_RELEASE_DIR="$PWD/build-asan/Release" \
      node --test test/script/*.test.*js test/hardening/*.test.*js
  )
  [ "$part" = sim ] && exit 0
fi

# The CUPS module with the machine's own compiler and libcups headers, and a
# rig of its own (cupsd and the loopback printer, no Wine), always stopped.
cmake -S . -B build-asan-cups -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLECOT_SPOOLER=cups -DBRINDLECOT_SANITIZE="address;undefined" \
  -DBRINDLECOT_OUTPUT_DIR="$PWD/build-asan-cups/Release" >/dev/null
cmake --build build-asan-cups -j "$(nproc)" --target brindlecot
module="$PWD/build-asan-cups/Release/brindlecot.node"
rig="$PWD/.rig-asan"
host=$(node -p "require('node:process').versions.node")
node harness/rig.mjs start --dir "$rig" --host "node $host (this machine's)" >/dev/null
trap 'node harness/rig.mjs stop --dir "$rig"' EXIT
eval "$(node --input-type=module -e "
  import { openRig } from './harness/index.mjs';
  const rig = openRig('$rig');
  console.log('jobs_dir=' + JSON.stringify(rig.jobsDir) + '; cups_socket=' + JSON.stringify(rig.cups.socket));")"

echo "asan: the CUPS module from build-asan-cups/Release against the rig's cupsd, runtime $libasan"
export BRINDLECOT_TARGET=cups BRINDLECOT_JOBS_DIR="$jobs_dir" CUPS_SERVER="$cups_socket" \
  BRINDLECOT_RIG_DIR="$rig" BRINDLECOT_CUPS_MODULE="$module" ASAN_OPTIONS=$node_asan_options
# One file at a time: the suites share the loopback printer.
for file in test/script/*.test.*js; do
  LD_PRELOAD="$libasan" node --test "$file"
done
# The faults run the CUPS tools, which hang with the runtime preloaded
# (cancel -a, seen): the file runs in this node, which keeps the runtime
# from its children and hands it only to the node processes it starts.
LD_PRELOAD="$libasan" BRINDLECOT_NODE_PRELOAD="$libasan" \
  node --import 'data:text/javascript,delete process.env.LD_PRELOAD' test/cups/faults.test.mjs
# The calls against the print server: bounds, credentials, TLS.
LD_PRELOAD="$libasan" BRINDLECOT_NODE_PRELOAD="$libasan" \
  node --import 'data:text/javascript,delete process.env.LD_PRELOAD' test/cups/print-server-calls.test.mjs
