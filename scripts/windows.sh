#!/usr/bin/env bash
# Cross-builds the Windows DLLs and their tests with MinGW-w64 and runs the
# tests under Wine, in a fresh headless prefix; then checks the Windows
# package and its .zip (scripts/windows_package.sh) in the same prefix.
#   scripts/windows.sh    build in build-windows/ (VARDEL_WINDOWS_BUILD_DIR), prefix in a
#                         new temporary folder
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# Only the posix thread model: with both installed the plain driver picks
# win32, which has no std::mutex.
vardel_install_missing cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 googletest \
  nlohmann-json3-dev unzip doxygen

build_dir="${VARDEL_WINDOWS_BUILD_DIR:-build-windows}"
jobs="${VARDEL_JOBS:-$(nproc)}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DVARDEL_GTEST_SOURCE_DIR=/usr/src/googletest -DVARDEL_BUILD_TESTS=ON -DVARDEL_BUILD_DOCS=ON
# The Windows deliverables and their test programs (vardel_tests holds the
# simulator's tests too).
programs=(vardel_tests vardel_thread_tests vardel_windows_tests vardel_windows_load_tests)
# The replay from recordings (tools/replay).
programs+=(vardel_replay_tests)
# The simulator's COM servers (registered, used in process and from another
# process) and the contract test through the local server.
programs+=(vardel_server_tests vardel_server_contract_tests)
cmake --build "$build_dir" -j "$jobs" --target VardelServicesWrappersV07 vardel_platform "${programs[@]}"
# The command-line tool, checked by tests/cli/vardel_cli_check.cmake on this
# machine with the tool under Wine.
cmake --build "$build_dir" -j "$jobs" --target vardel
echo "Windows build: ${SECONDS}s"

# The export table as the file on disk has it: 310 distinct names after
# demangling (constructors and destructors come in two variants each). The
# export test in vardel_tests compares every name with the committed list.
dll="$build_dir/VardelServicesWrappersV07.dll"
x86_64-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[ *[0-9]+\]/ {print $NF}' |
  x86_64-w64-mingw32-c++filt | sort -u >"$build_dir/exported_names.dll.txt"
exported="$(wc -l <"$build_dir/exported_names.dll.txt")"
echo "Exported names of $dll (distinct after demangling): $exported"
if [ "$exported" -ne 310 ]; then
  echo "expected 310 exported names" >&2
  exit 1
fi
# Nothing but the system's DLLs and the project's own two.
for binary in "$build_dir"/*.dll "$build_dir"/servers/*.dll "$build_dir"/servers/*.exe \
  "$build_dir"/tests/*.exe "$build_dir"/tools/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$binary" | grep "DLL Name:" |
    grep -v -i -E "DLL Name: (kernel32|advapi32|rpcrt4|user32|msvcrt|oleaut32|ole32|libvardel_platform|VardelServicesWrappersV07)\.dll$"; then
    echo "$binary needs a DLL that is not the system's: the runtime must be linked statically" >&2
    exit 1
  fi
done

# A fresh headless prefix. The order matters: made before its server is
# kept running, and its services started once away from the tests' output,
# every COM user starts at once; the other way round each stalls.
unset DISPLAY
WINEPREFIX="$(mktemp -d)/prefix"
export WINEPREFIX
export WINEDEBUG=-all,err+module
# No debugger dialog: a crashing test exits nonzero every time.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$(dirname "$WINEPREFIX")"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1
echo "Wine prefix ready: ${SECONDS}s"

ctest --test-dir "$build_dir" --no-tests=error --output-on-failure -R "^($(IFS='|'; echo "${programs[*]}"))\$"
# At most four at once: with a Wine start per check, many starting together
# now and then made wine itself end at once with status 1 and no output
# (seen twice in full runs with 15 at once).
ctest --test-dir "$build_dir" --no-tests=error --output-on-failure -j "$((jobs < 4 ? jobs : 4))" \
  -R '^vardel_cli\.'
bash scripts/windows_package.sh "$build_dir"
