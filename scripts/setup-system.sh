#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Safe to run again: with everything present it changes nothing and does not
# touch the network.
set -euo pipefail

packages=(
  cmake g++
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine64
  mmdebstrap  # the Debian 13 root Wine 10 runs in, beside the system
  cups cups-client cups-ipp-utils
  lprint  # the printer application for label printers (its system service stays as Debian leaves it)
  libcups2-dev binutils-aarch64-linux-gnu qemu-user-static
  libclang-rt-14-dev clang clang-format
  file
  libgtest-dev googletest
)

missing=()
for p in "${packages[@]}"; do
  # dpkg -s also succeeds for removed-but-configured packages, so check the status line.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-system: all packages present"
  exit 0
fi

echo "setup-system: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
