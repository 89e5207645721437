#!/usr/bin/env bash
# The C++ style check: every tracked .cc and .h file must be exactly what
# clang-format makes of it with .clang-format (Debian's clang-format 14; other
# major versions lay some constructs out differently).
#   scripts/check-format.sh          fails, naming each file, on a difference
#   scripts/check-format.sh --fix    rewrites the files instead
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "check-format: clang-format is missing (bash scripts/setup-system.sh)" >&2
  exit 2
fi
if ! "$formatter" --version | grep -q 'version 14\.'; then
  echo "check-format: $formatter is not clang-format 14: $("$formatter" --version)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cc' '*.h')
else
  mapfile -t files < <(find . \( -name node_modules -o -name 'build*' -o -name '.rig*' \) -prune \
    -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" = --fix ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi

bad=()
for file in "${files[@]}"; do
  "$formatter" --dry-run --Werror "$file" 2>/dev/null || bad+=("$file")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not in the project's style (npm run format fixes it):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} C++ files match .clang-format"
