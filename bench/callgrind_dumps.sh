# Sourced by the callgrind scripts: builds a benchmark program and runs it
# with --instructions under callgrind, whose client requests dump one file
# per case (collection starts with the first case, not at the program's
# start). Prints a line per dump: its case, its repetitions and its
# instructions ("desc: Trigger: Client Request: <case> <reps>", then
# "summary: <instructions>").
#   callgrind_dumps BUILD_DIR TARGET
callgrind_dumps() {
  local build_dir="$1" target="$2" out
  . scripts/deps.sh
  vardel_install_missing "${VARDEL_BUILD_PACKAGES[@]}" valgrind
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_BENCH=ON >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target "$target" >/dev/null
  out="$(mktemp -d)"
  if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" \
    "$build_dir/bench/$target" --instructions >"$out/log" 2>&1; then
    cat "$out/log" >&2
    rm -rf "$out"
    return 1
  fi
  local i=1
  while [ -f "$out/cg.out.$i" ]; do
    awk '/^desc: Trigger: Client Request: /{name=$5; reps=$6} /^summary: /{print name, reps, $2}' \
      "$out/cg.out.$i"
    i=$((i + 1))
  done
  rm -rf "$out"
}
