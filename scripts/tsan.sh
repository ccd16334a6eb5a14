#!/usr/bin/env bash
# The multi-threaded tests under ThreadSanitizer, in build-tsan/: hosts with
# their own wrappers and servers (fake and simulated) on separate threads,
# the module list walked while modules register, unregister, load and
# unload, the live counters summed over threads, and the replay. Builds only those
# programs; any race, lock-order inversion or use after free fails the run.
#   scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}" libtsan2

build_dir=build-tsan
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_TSAN=ON -DVARDEL_BUILD_TESTS=ON \
  -DVARDEL_BUILD_BENCH=OFF -DVARDEL_BUILD_EXAMPLES=OFF
# The replay's tests too (their sessions of two threads; the JSON library
# they need is among the packages above).
programs=(vardel_thread_tests vardel_module_load_tests vardel_replay_tests)
cmake --build "$build_dir" -j "$(nproc)" --target "${programs[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
for program in "${programs[@]}"; do
  "$build_dir/tests/$program" --gtest_brief=1
done
