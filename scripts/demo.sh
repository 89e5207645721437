#!/usr/bin/env bash
# npm run demo: sets up what it needs, then prints a sample receipt with the
# Linux module through CUPS and with the Windows module under Wine to the
# loopback printer, and shows what arrived each time.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p .rig
log=.rig/demo-setup.log
: > "$log"

quietly() {
  local what=$1
  shift
  echo "demo: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "demo: $what failed; the log is $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

quietly "checking system packages (first time: several minutes)" bash scripts/setup-system.sh
if [ ! -d node_modules/node-addon-api ]; then
  quietly "installing npm packages" npm ci --no-audit --no-fund
fi
quietly "building the Windows x64 module" bash scripts/build.sh win64
quietly "building the Linux x64 module with Debian 11's toolchain (first time: fetches it, a few minutes)" \
  bash scripts/build.sh linux-x64
exec node scripts/demo.mjs
