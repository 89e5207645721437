#!/usr/bin/env bash
# Builds one target from the same sources:
#   linux  the test build against the simulated spooler -> build/Release/
#   win64  the Windows x64 module (mingw-w64)           -> prebuilds/win32-x64/
#   linux-x64, linux-arm64
#          the Linux modules over CUPS, with Debian 11's toolchain (fetched
#          once by linux-sysroots.sh)               -> prebuilds/linux-<arch>/
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: build.sh linux|win64|linux-x64|linux-arm64 [cmake options]}
shift
jobs=$(nproc)
case "$target" in
  linux)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build build -j "$jobs"
    ;;
  win64)
    cmake -S . -B build-win64 -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DBRINDLECOT_OUTPUT_DIR="$(node -p "require('./harness/paths').prebuildDir('win32-x64')")" \
      "$@" >/dev/null
    cmake --build build-win64 -j "$jobs"
    ;;
  linux-x64 | linux-arm64)
    bash scripts/linux-sysroots.sh >/dev/null
    cmake -S . -B "build-$target" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="cmake/${target}-bullseye.cmake" \
      -DBRINDLECOT_SPOOLER=cups \
      -DBRINDLECOT_OUTPUT_DIR="$(node -p "require('./harness/paths').prebuildDir('$target')")" \
      "$@" >/dev/null
    cmake --build "build-$target" -j "$jobs"
    ;;
  *)
    echo "unknown target: $target" >&2
    exit 2
    ;;
esac
