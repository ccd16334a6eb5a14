#!/usr/bin/env bash
# The figures: every benchmark in one run, repetitions interleaved at random,
# medians reported, ending with the table of ratios (see README.md).
#   bench/run.sh [build-dir] [benchmark flags...]   default: build
# Takes a few minutes. Flags after the build directory go to the benchmark,
# e.g. --benchmark_filter=call/ for the calls only.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}"
build_dir=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build_dir="$1"
  shift
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_BENCH=ON
cmake --build "$build_dir" -j "$(nproc)" --target vardel_bench
# Address-space randomisation off: the calls take a few nanoseconds, and
# where code, stack and heap land swings them by more than the differences
# measured, from one process to the next.
no_aslr=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
# Pinned to one CPU, the last this shell may use (the first often takes the
# interrupts): no migration between cores in the middle of a repetition.
pin=()
if command -v taskset >/dev/null; then
  cpu="$(taskset -pc $$ | sed 's/.*[-,: ]//')"
  if taskset -c "$cpu" true 2>/dev/null; then pin=(taskset -c "$cpu"); fi
fi
"${no_aslr[@]}" "${pin[@]}" "$build_dir/bench/vardel_bench" --benchmark_repetitions=60 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.05 "$@"
