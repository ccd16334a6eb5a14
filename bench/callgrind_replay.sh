#!/usr/bin/env bash
# Instruction counts per call of a replayed read and of the same read on the
# in-process simulator, at 10^3 and 10^5 calls (vardel_replay_bench
# --instructions under callgrind): exact and repeatable, so that the growth
# from 10^3 to 10^5 shows whether a call's cost depends on the recording's length.
#   bench/callgrind_replay.sh [build-dir]      default: build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/callgrind_dumps.sh
build_dir="${1:-build}"
dumps="$(callgrind_dumps "$build_dir" vardel_replay_bench)"
printf '%s\n' "$dumps" | awk '
  { per[$1 "|" $2] = $3 / $2; if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 } }
  END {
    printf "Instructions per read (callgrind, wrappers and server included)\n"
    printf "%-10s %10s %10s %8s %12s\n", "server", "10^3", "10^5", "growth", "vs simulator"
    for (i = 1; i <= count; ++i) {
      k = order[i]; a = per[k "|1000"]; b = per[k "|100000"]
      printf "%-10s %10.1f %10.1f %8.3f %12.3f\n", k, a, b, b / a, b / per["simulator|100000"]
    }
  }'
