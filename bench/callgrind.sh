#!/usr/bin/env bash
# Instruction counts of every benchmark case under callgrind: exact and
# repeatable, unlike the times on a busy machine. Prints the table of counts
# per call (per element for the lists) with the ratios.
#   bench/callgrind.sh [build-dir]      default: build; about two minutes
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/callgrind_dumps.sh
build_dir="${1:-build}"
dumps="$(callgrind_dumps "$build_dir" vardel_bench)"
printf '%s\n' "$dumps" | awk '
  {
    split($1, p, "/")
    if (p[1] == "call") { key = p[2]; per[p[1] "|" key "|" p[3]] = $3 / $2 }
    else { key = p[2] "|" p[4]; per[p[1] "|" key "|" p[3]] = $3 / $2 / p[4] }
    if (!(p[1] "|" key in seen)) { seen[p[1] "|" key] = 1; order[++count] = p[1] "|" key }
  }
  END {
    printf "Instructions per call (callgrind, server included)\n"
    printf "%-20s %10s %10s %7s\n", "call", "wrapper", "hand", "ratio"
    for (i = 1; i <= count; ++i) {
      split(order[i], k, "|"); if (k[1] != "call") continue
      w = per[order[i] "|wrapper"]; h = per[order[i] "|hand"]
      printf "%-20s %10.0f %10.0f %7.3f\n", k[2], w, h, w / h
    }
    printf "\nInstructions per element (callgrind)\n"
    printf "%-12s %8s %10s %10s %7s\n", "list", "n", "shape", "loop", "ratio"
    for (i = 1; i <= count; ++i) {
      split(order[i], k, "|"); if (k[1] != "list") continue
      s = per[order[i] "|shape"]; l = per[order[i] "|loop"]
      printf "%-12s %8s %10.2f %10.2f %7.3f\n", k[2], k[3], s, l, s / l
      n = k[3] + 0
      if (!(k[2] in lo) || n < lo[k[2]]) { lo[k[2]] = n; slo[k[2]] = s; llo[k[2]] = l }
      if (!(k[2] in hi) || n > hi[k[2]]) { hi[k[2]] = n; shi[k[2]] = s; lhi[k[2]] = l }
    }
    printf "\nLinearity (instructions per element at the largest n over the smallest)\n"
    printf "%-12s %10s %10s %7s\n", "list", "shape", "loop", "ratio"
    for (name in lo) {
      sg = shi[name] / slo[name]; lg = lhi[name] / llo[name]
      printf "%-12s %10.3f %10.3f %7.3f\n", name, sg, lg, sg / lg
    }
  }'
