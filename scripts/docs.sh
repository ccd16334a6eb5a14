#!/usr/bin/env bash
# Builds the API reference (docs/: Doxygen, from the public headers'
# comments), which fails on any Doxygen warning, then installs the package
# with it into a temporary prefix and checks that the reference is there.
# Build folder: build-docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing cmake make g++ doxygen

build_dir=build-docs
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_DOCS=ON \
  -DVARDEL_BUILD_TESTS=OFF -DVARDEL_BUILD_EXAMPLES=OFF -DVARDEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
index="$prefix/share/doc/VardelServicesWrappersV07/html/index.html"
[ -f "$index" ] || {
  echo "docs: the package has no API reference ($index)" >&2
  exit 1
}
echo "docs: API reference built without warnings and installed"
