#!/usr/bin/env bash
# Source formatting with clang-format and the tree's .clang-format.
#   scripts/format.sh           reformats every C++ file git tracks
#   scripts/format.sh --check   changes nothing; lists the files that are not
#                               formatted and fails if there is one (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing clang-format

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.h.in')
if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted (run scripts/format.sh): %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "format: all ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
