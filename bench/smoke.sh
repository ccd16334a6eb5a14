#!/usr/bin/env bash
# Proves that the benchmarks still build and run: every case once (one
# iteration each, the instruction-count pass included), each result checked
# against what the server answered. No time is asserted.
#   bench/smoke.sh [build-dir]     default: build (the directory of scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}"
build_dir="${1:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_BENCH=ON
cmake --build "$build_dir" -j "$(nproc)" --target vardel_bench vardel_sim_bench vardel_churn_bench \
  vardel_record_bench vardel_replay_bench vardel_clock_bench
"$build_dir/bench/vardel_bench" --smoke
"$build_dir/bench/vardel_sim_bench" --smoke
"$build_dir/bench/vardel_churn_bench" --smoke
"$build_dir/bench/vardel_record_bench" --smoke
"$build_dir/bench/vardel_replay_bench" --smoke
"$build_dir/bench/vardel_clock_bench" --smoke
