#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one from its seed corpus for a
# bounded time. Any finding (crash, sanitizer report, leak, broken rule,
# timeout, memory blow-up) fails the run and leaves its input in
# <build>/findings/.
#   scripts/fuzz.sh             every target, VARDEL_FUZZ_SECONDS (default 7) each
#   scripts/fuzz.sh IDispBus    the named targets only
# Build directory: build-fuzz/ (VARDEL_FUZZ_BUILD_DIR). New inputs go to
# <build>/corpus/, never into fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing cmake make clang-14 libclang-rt-14-dev

build_dir="${VARDEL_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${VARDEL_FUZZ_SECONDS:-7}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(VardelServicesDispatchDriver IDispVardelServices IDispController IDispPSController
           IDispDataServer IDispDataItem IDispBus IDispTopolisSrv ProjectRoundTrip XmlScanner RecordReader)
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDEL_BUILD_FUZZ=ON -DVARDEL_BUILD_TESTS=OFF -DVARDEL_BUILD_EXAMPLES=OFF -DVARDEL_BUILD_BENCH=OFF
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$build_dir/findings"
mkdir -p "$findings"
failed=()
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  log="$build_dir/fuzz_$target.log"
  mkdir -p "$work"
  echo "fuzz_$target: ${seconds}s from fuzz/corpus/$target"
  if "$build_dir/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units" "$log" | sed "s/^/  /"
  else
    failed+=("$target")
    tail -n 60 "$log"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "fuzz: no findings"
