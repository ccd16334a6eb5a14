#!/usr/bin/env bash
# The whole test suite under valgrind's memcheck, without the sanitizers:
# any memory error, and any leak that valgrind finds (definite, indirect or
# possible), fails the run.
#   scripts/valgrind.sh    builds in build-valgrind/ (VARDEL_VALGRIND_BUILD_DIR
#                          to change it) and runs every test program, its
#                          cases split over the machine's cores
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}" valgrind

build_dir="${VARDEL_VALGRIND_BUILD_DIR:-build-valgrind}"
jobs="$(nproc)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DVARDEL_BUILD_TESTS=ON -DVARDEL_BUILD_EXAMPLES=OFF -DVARDEL_BUILD_BENCH=OFF
cmake --build "$build_dir" -j "$jobs" --target vardel_tests vardel_thread_tests vardel_module_load_tests

log_dir="$build_dir/valgrind"
rm -rf "$log_dir"
mkdir -p "$log_dir"
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --num-callers=40 -q)

# glibc's AVX2 wmemcmp reads whole vectors past the end of short strings, a
# read that this valgrind does not recognise as harmless; the SSE version it
# picks without AVX2 is understood, so nothing needs to be suppressed.
export GLIBC_TUNABLES="glibc.cpu.hwcaps=-AVX2"

# Each program's cases in $jobs shards, one valgrind process per shard.
pids=()
logs=()
for program in vardel_tests vardel_thread_tests vardel_module_load_tests; do
  binary="$build_dir/tests/$program"
  for ((shard = 0; shard < jobs; shard++)); do
    log="$log_dir/$program.$shard.log"
    GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" \
      "${memcheck[@]}" --log-file="$log.memcheck" "$binary" --gtest_brief=1 >"$log" 2>&1 &
    pids+=("$!")
    logs+=("$log")
  done
done

failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "FAILED: ${logs[$i]}"
    tail -n 30 "${logs[$i]}"
    cat "${logs[$i]}.memcheck"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "valgrind: errors found (logs in $log_dir)"
  exit 1
fi
echo "valgrind: no errors in the test suite"
