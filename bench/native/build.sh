#!/usr/bin/env bash
# Cross-compiles the reference printing program to build-win64/bench/raw_print.exe.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$repo/build-win64/bench"
mkdir -p "$out"
# -municode: the entry point is wmain, so a printer name keeps its non-ASCII characters.
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -municode -static \
  -o "$out/raw_print.exe" "$repo/bench/native/raw_print.cc" -lwinspool
echo "$out/raw_print.exe"
