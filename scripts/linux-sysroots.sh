#!/usr/bin/env bash
# Debian 11 (bullseye) pieces beside the system, for the Linux modules:
#   toolchain/  gcc 10 for x86-64 and its aarch64 cross compiler, glibc 2.31
#               and the CUPS headers: what the modules are built with, so that
#               they load on glibc 2.31 and later
#   arm64/      arm64 glibc, libcups and its libraries, the CUPS headers: the
#               root that qemu-aarch64 runs the arm64 module in
#   x64/        the same for x86-64, without headers: a root to run the x64
#               module on glibc 2.31 in, through that root's own loader
# Made with a private apt state (the machine's dpkg and sources stay as they
# are) from the mirror the machine uses, then kept. Prints the folder.
#   linux-sysroots.sh [--quiet]
set -euo pipefail

cache=${XDG_CACHE_HOME:-$HOME/.cache}/brindlecot/bullseye
suite=bullseye

toolchain_packages=(
  gcc-10-base cpp-10 gcc-10 g++-10 libgcc-10-dev libstdc++-10-dev
  libc6 libc6-dev linux-libc-dev libcrypt1 libcrypt-dev libgcc-s1 libstdc++6
  libcups2-dev
  gcc-10-cross-base cpp-10-aarch64-linux-gnu gcc-10-aarch64-linux-gnu
  gcc-10-aarch64-linux-gnu-base g++-10-aarch64-linux-gnu
  libgcc-10-dev-arm64-cross libstdc++-10-dev-arm64-cross libc6-arm64-cross
  libc6-dev-arm64-cross linux-libc-dev-arm64-cross libgcc-s1-arm64-cross
  libstdc++6-arm64-cross
)
# libcups2 and everything it needs at run time, plus what Node needs
# (libstdc++, libgcc_s, libatomic); for arm64 also, without its own
# dependencies, the -dev package for the headers.
run_roots=(libc6 libstdc++6 libgcc-s1 libatomic1 libcups2)
arm64_headers=libcups2-dev

# The stamp names what a folder was made from: a changed list remakes it.
stamp_of() { printf '%s\n' "$suite" "$@" | sha256sum | cut -c1-16; }

mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null ||
  true)
mirror=${mirror:-http://deb.debian.org/debian}

apt_dir=$cache/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/empty"
  -o "Dir::Etc::Preferences=$apt_dir/empty/none"
  -o "Dir::Etc::PreferencesParts=$apt_dir/empty"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/dev/null"
  -o "APT::Architecture=amd64"
  -o "APT::Architectures::=amd64"
  -o "APT::Architectures::=arm64"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)

apt_ready=0
apt_state() {
  [ "$apt_ready" = 1 ] && return
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
    "$apt_dir/empty" "$apt_dir/debs"
  echo "deb [arch=amd64,arm64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "$mirror $suite main" >"$apt_dir/sources.list"
  apt-get "${apt_opts[@]}" -qq update
  apt_ready=1
}

# The packages' runtime closure (no recommends), as names with arch.
closure() {
  apt-cache "${apt_opts[@]}" depends --recurse --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances --no-pre-depends \
    "$@" | grep -v '^ ' | grep -v '^<' | sort -u
}

# unpack FOLDER PACKAGE...: downloads the debs and extracts them into FOLDER.
unpack() {
  local dest=$1
  shift
  local tmp=$dest.partial
  rm -rf "$tmp"
  mkdir -p "$tmp"
  (cd "$apt_dir/debs" && apt-get "${apt_opts[@]}" -qq download "$@")
  local deb pkg
  for pkg in "$@"; do
    # apt-get download names files NAME_VERSION_ARCH.deb (":" escaped).
    for deb in "$apt_dir/debs/${pkg%%:*}_"*"_${pkg##*:}.deb" \
      "$apt_dir/debs/${pkg%%:*}_"*"_all.deb"; do
      [ -e "$deb" ] && dpkg-deb -x "$deb" "$tmp"
    done
  done
  # Absolute links (lib64/ld-linux-x86-64.so.2 -> /lib/...) would point into
  # the machine's own system: make them relative, inside the folder.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case "$target" in
      /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$tmp$target")" "$link" ;;
    esac
  done < <(find "$tmp" -type l -print0)
  rm -rf "$dest"
  mv "$tmp" "$dest"
  rm -f "$apt_dir/debs/"*.deb
}

quiet=0
[ "${1:-}" = --quiet ] && quiet=1
say() { [ "$quiet" = 1 ] || echo "linux-sysroots: $*" >&2; }

mkdir -p "$cache"
# Two builds started together wait for one another instead of both fetching.
exec 9>"$cache/.lock"
flock 9
want=$(stamp_of "${toolchain_packages[@]}")
if [ "$(cat "$cache/toolchain.stamp" 2>/dev/null)" != "$want" ]; then
  say "fetching the $suite toolchain into $cache/toolchain"
  apt_state
  unpack "$cache/toolchain" "${toolchain_packages[@]/%/:amd64}"
  echo "$want" >"$cache/toolchain.stamp"
fi

want=$(stamp_of "${run_roots[@]}" "$arm64_headers")
if [ "$(cat "$cache/arm64.stamp" 2>/dev/null)" != "$want" ]; then
  say "fetching the $suite arm64 root into $cache/arm64"
  apt_state
  mapfile -t arm64_packages < <(closure "${run_roots[@]/%/:arm64}" |
    grep ':arm64$')
  unpack "$cache/arm64" "${arm64_packages[@]}" "$arm64_headers:arm64"
  echo "$want" >"$cache/arm64.stamp"
fi

want=$(stamp_of "${run_roots[@]}")
if [ "$(cat "$cache/x64.stamp" 2>/dev/null)" != "$want" ]; then
  say "fetching the $suite x64 root into $cache/x64"
  apt_state
  # Native packages are listed without an architecture.
  mapfile -t x64_packages < <(closure "${run_roots[@]/%/:amd64}" | grep -v ':')
  unpack "$cache/x64" "${x64_packages[@]/%/:amd64}"
  echo "$want" >"$cache/x64.stamp"
fi

echo "$cache"
