#!/usr/bin/env bash
# Builds the library, the simulator and the vardel tool, then runs the main
# job: one tag's formatted value read from the sample project through the
# wrappers. Extra arguments go to vardel (scripts/run.sh --trace shows every
# automation call that the read makes).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vardel
echo "\$ vardel read samples/line3.vdx Line3_Temperature${*:+ $*}"
./build/tools/vardel read samples/line3.vdx Line3_Temperature "$@"
