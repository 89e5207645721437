#!/usr/bin/env bash
# npm run bench: all the benchmarks, with a rig of their own (Wine and cupsd)
# (BRINDLECOT_RIG_DIR, default .rig-bench: never the default rig, which other
# runs print through), started here and always stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
rig=${BRINDLECOT_RIG_DIR:-$PWD/.rig-bench}
[ -f "$(node -p "require('./harness/paths').prebuildPath('win32-x64')")" ] || bash scripts/build.sh win64
[ -f build/Release/brindlecot.node ] || bash scripts/build.sh linux
[ -f "$(node -p "require('./harness/paths').prebuildPath('linux-x64')")" ] || bash scripts/build.sh linux-x64
[ -x build-cups/bench/cups_raw_print ] && [ -x build-cups/bench/cups_job_requests ] \
  && [ -x build-cups/bench/cups_printer_list ] && [ -x build-cups/bench/cups_print_job ] \
  && [ -x build-cups/bench/cups_get_job ] || bash bench/native/build-cups.sh >/dev/null
[ -f build-win64/bench/raw_print.exe ] || bash bench/native/build.sh >/dev/null
hosts=()
while IFS= read -r host; do hosts+=(--host "$host"); done < <(node --input-type=module \
  -e "import { BENCH_WINDOWS_HOSTS } from './harness/index.mjs'; console.log(BENCH_WINDOWS_HOSTS.join('\n'))")
node harness/rig.mjs start --dir "$rig" --printer-apps "${hosts[@]}" >/dev/null
trap 'node harness/rig.mjs stop --dir "$rig"' EXIT
node bench/run.mjs --rig "$rig" "$@"
