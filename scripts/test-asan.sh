#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer over the Linux test build,
# in build-asan/ (gcc; any finding ends the run with an error).
#   scripts/test-asan.sh          native tests, then the script suites with the
#                                 modules under ASan (node preloads libasan)
#   scripts/test-asan.sh native   the native tests only: the quick part
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}
case "$part" in all | native) ;; *) echo "usage: $0 [all|native]" >&2; exit 2 ;; esac

export CC=gcc CXX=g++
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLECOT_SANITIZE="address;undefined" >/dev/null
targets=()
[ "$part" = native ] && targets=(--target native_tests allocation_failure_tests)
cmake --build build-asan -j "$(nproc)" "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
echo "asan: native tests"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
[ "$part" = native ] && exit 0

# node itself is not instrumented and keeps memory until exit, so leak
# detection is off for it; every other check stays on. The Wine load test is
# left out: Wine must not inherit the preloaded runtime.
libasan=$(gcc -print-file-name=libasan.so)
echo "asan: script suites, modules from build-asan/Release, runtime $libasan"
unset BRINDLECOT_RIG_DIR BRINDLECOT_TARGET
LD_PRELOAD="$libasan" \
ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1:check_initialization_order=1 \
BRINDLECOT_RELEASE_DIR="$PWD/build-asan/Release" \
  node --test test/script/*.test.*js test/hardening/*.test.*js
