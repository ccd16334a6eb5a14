#!/usr/bin/env bash
# Builds the library and passes every test.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer
#                                (leak detection on) in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}"
# The suite runs a second time under a locale with a decimal comma.
vardel_ensure_locale de_DE.UTF-8

build_dir=build
# Every option the suite depends on is given, so that a folder configured
# otherwise before (say by the install steps, with the tests off) is set
# back; and ctest fails when it finds no test.
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DVARDEL_SANITIZE=ON)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
jobs="$(nproc)"
cmake_args+=(-DVARDEL_BUILD_TESTS=ON -DVARDEL_BUILD_EXAMPLES=ON -DVARDEL_TSAN=OFF -DVARDEL_BUILD_FUZZ=OFF)
cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs"
LC_ALL=C ctest --test-dir "$build_dir" --no-tests=error --output-on-failure -j "$jobs"
LC_ALL=de_DE.UTF-8 ctest --test-dir "$build_dir" --no-tests=error --output-on-failure -j "$jobs"
