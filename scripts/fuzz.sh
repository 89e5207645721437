#!/usr/bin/env bash
# Fuzzing, in build-fuzz/ (clang, libFuzzer, ASan and UBSan):
#   1. fuzz_text: the text conversions and error texts, with the simulator's
#      message table driven by the input (test/fuzz/text_fuzzer.cc)
#   2. random argument pairs for both print functions (test/fuzz/arguments.js)
#
#   scripts/fuzz.sh [SECONDS] [PAIRS]   defaults 300 s and 1,000,000 pairs;
#                                       the corpus is kept in build-fuzz/corpus
#   scripts/fuzz.sh --short             fuzz_text alone for 5 s, on a fresh corpus
#                                       (the short argument run is in
#                                       test/hardening/arguments-fuzz.test.js)
#
# The argument fuzz uses build/Release (npm run build).
# A finding stops the run with an error; libFuzzer leaves the input in
# build-fuzz/artifacts/ (replay: build-fuzz/fuzz_text FILE), the argument
# fuzz prints its seed (replay: node test/fuzz/arguments.js --seed S).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --short ]; then
  seconds=5 pairs=0
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
else
  seconds=${1:-300} pairs=${2:-1000000}
  corpus=build-fuzz/corpus/text
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLECOT_SANITIZE="address;undefined" -DBRINDLECOT_FUZZ=ON \
  -DBRINDLECOT_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_text
mkdir -p "$corpus" build-fuzz/artifacts

echo "fuzz: fuzz_text for $seconds s"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/fuzz_text -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ "$corpus" 2>build-fuzz/fuzz_text.log || {
  tail -40 build-fuzz/fuzz_text.log
  exit 1
}
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+\s+DONE' build-fuzz/fuzz_text.log

[ "$pairs" -gt 0 ] || exit 0
echo "fuzz: $pairs argument pairs"
node test/fuzz/arguments.js --pairs "$pairs"
