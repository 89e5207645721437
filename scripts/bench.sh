#!/usr/bin/env bash
# npm run bench: all five benchmarks, with a Wine rig of their own
# (BRINDLECOT_RIG_DIR, default .rig-bench: never the default rig, which other
# runs print through), started here and always stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
export BRINDLECOT_RIG_DIR=${BRINDLECOT_RIG_DIR:-$PWD/.rig-bench}
[ -f prebuilds/win32-x64/brindlecot.node ] || bash scripts/build.sh win64
[ -f build-win64/bench/raw_print.exe ] || bash bench/native/build.sh >/dev/null
node scripts/rig/index.mjs start --node 20.20.2 >/dev/null
trap 'node scripts/rig/index.mjs stop' EXIT
BRINDLECOT_RIG_JSON="$BRINDLECOT_RIG_DIR/rig.json" node scripts/bench.mjs "$@"
