#!/usr/bin/env bash
# Instructions per tag of the simulator cases (open, tags, items, save) and
# of the floors parse and list_tags at 10^3, 10^4 and 10^5 tags, under
# callgrind: exact where times on a busy machine are not. Linear cost shows
# as a count per tag that stays put.
#   bench/callgrind_sim.sh [build-dir] [sizes...]   default: build 1000 10000 100000
# The 10^5 run takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}" valgrind
build_dir=build
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  build_dir="$1"
  shift
fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target vardel_sim_bench >/dev/null
bench="$build_dir/bench/vardel_sim_bench"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
printf '%-14s %8s %14s %12s\n' case tags instructions per_tag
for n in "${sizes[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$n" "$bench" --once "$n" >"$out/log.$n" 2>&1 ||
    { cat "$out/log.$n" >&2; exit 1; }
  # Each step runs once: its inclusive count is the cost of one repetition.
  # parse and list_tags are the floors of open and tags (the floor of save
  # is a write and fsync, system time that callgrind does not count); tags
  # is the tool's own command (VardelTagsStep), tag_properties the five
  # property calls per tag (TagsStep).
  callgrind_annotate --inclusive=yes --threshold=100 "$out/cg.$n" 2>/dev/null |
    awk -v n="$n" '/sim_bench\.cpp:\(anonymous namespace\)::(Open|VardelTags|Tags|Items|Save|SaveModel|Parse|ListTags)Step\(/ {
      gsub(",", "", $1); match($0, /::(Open|VardelTags|Tags|Items|Save|SaveModel|Parse|ListTags)Step/)
      name = tolower(substr($0, RSTART + 2, RLENGTH - 6)); sub(/^listtags$/, "list_tags", name)
      sub(/^savemodel$/, "save", name); sub(/^tags$/, "tag_properties", name)
      sub(/^vardeltags$/, "tags", name)
      if (seen[name]++) next
      printf "%-14s %8d %14.0f %12.0f\n", name, n, $1, $1 / n }'
done
