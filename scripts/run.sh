#!/usr/bin/env bash
# Builds the library and runs the main job: the example program that drives a
# wrapper against the scripted fake server and prints the calls it made.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target fake_server_demo
./build/examples/fake_server_demo
