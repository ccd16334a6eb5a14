#!/usr/bin/env bash
# Installs each component of a configured and built tree on its own and
# checks that it puts exactly the headers tests/data/installed_headers.txt
# lists for it below include/VardelServicesWrappersV07/: the public headers
# only, the test hooks with the testing component only.
#   scripts/installed_headers.sh BUILD_DIR posix|windows
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
system="$2"
list=tests/data/installed_headers.txt
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for component in wrappers sim testing trace tools; do
  cmake --install "$build" --component "$component" --prefix "$scratch/$component" >/dev/null
  # The list's lines for this component, on this system.
  awk -v c="$component" -v s="$system" '!/^#/ && $1 == c && (s == "posix" || $3 != "posix") {print $2}' \
    "$list" | sort >"$scratch/$component.expected"
  include="$scratch/$component/include/VardelServicesWrappersV07"
  if [ -d "$include" ]; then
    (cd "$include" && find . -type f | sed 's|^\./||' | sort) >"$scratch/$component.installed"
  else
    : >"$scratch/$component.installed"
  fi
  if ! diff -u "$scratch/$component.expected" "$scratch/$component.installed" >"$scratch/$component.diff"; then
    echo "installed headers: component $component differs from $list (+ installed, - listed):" >&2
    tail -n +3 "$scratch/$component.diff" | grep '^[-+]' >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "installed headers: as listed ($system)"
exit "$status"
