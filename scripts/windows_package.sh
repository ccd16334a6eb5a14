#!/usr/bin/env bash
# The Windows package of a MinGW build (scripts/windows.sh runs this in its
# Wine prefix, after the tests): installs it into a fresh prefix, checks what
# it holds, builds the consumer (tests/consumer) against it with the
# toolchain and find_package, registers the installed COM servers and runs
# the consumer under Wine on the installed sample, in process and through
# the servers by ProgID, and the installed vardel.exe too; then makes the
# .zip with cpack and checks that it holds what the install installs.
#   scripts/windows_package.sh BUILD_DIR    (WINEPREFIX set and ready)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/consumer_flags.sh
build_dir="$(cd "$1" && pwd)"
jobs="${VARDEL_JOBS:-$(nproc)}"
scratch="$(mktemp -d)"
prefix="$scratch/prefix"
trap 'rm -rf "$scratch"' EXIT

# The install needs every target the build makes.
cmake --build "$build_dir" -j "$jobs" >/dev/null
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
bash scripts/installed_headers.sh "$build_dir" windows

# The Linux package's libraries, package files, samples and API reference, the COM servers,
# each DLL and program stripped with its debug file beside it.
bin=(VardelServicesWrappersV07.dll libvardel_platform.dll VardelSim.dll VardelSimServer.exe vardel.exe)
files=(lib/VardelServicesWrappersV07.dll.a lib/libvardel_platform.dll.a lib/libvardel_sim.a
  lib/libvardel_format.a lib/libvardel_testing.a lib/libvardel_trace.a
  share/VardelServicesWrappersV07/samples/line3.vdx share/VardelServicesWrappersV07/samples/live.vdx
  share/doc/VardelServicesWrappersV07/html/index.html README-Windows.txt
  lib/cmake/VardelServicesWrappersV07/VardelServicesWrappersV07Config.cmake)
for pc in VardelServicesWrappersV07 vardel_platform vardel_format vardel_sim vardel_testing vardel_trace; do
  files+=("lib/pkgconfig/$pc.pc")
done
for component in wrappers sim testing trace; do
  files+=("lib/cmake/VardelServicesWrappersV07/VardelServicesWrappersV07-$component-targets.cmake")
done
for name in "${bin[@]}"; do
  files+=("bin/$name" "bin/.debug/$name.debug")
done
for file in "${files[@]}"; do
  [ -f "$prefix/$file" ] || { echo "Windows package: no $file" >&2; exit 1; }
done
for name in "${bin[@]}"; do
  if x86_64-w64-mingw32-objdump -h "$prefix/bin/$name" | grep -q '\.debug_info'; then
    echo "Windows package: bin/$name is not stripped" >&2
    exit 1
  fi
  x86_64-w64-mingw32-objdump -h "$prefix/bin/$name" | grep -q '\.gnu_debuglink' &&
    x86_64-w64-mingw32-objdump -h "$prefix/bin/.debug/$name.debug" | grep -q '\.debug_info' || {
    echo "Windows package: bin/$name has no debug link to its debug file" >&2
    exit 1
  }
done
echo "Windows package: the files are there, the binaries stripped"

echo "== MinGW consumer, installed package"
# The toolchain searches packages in the MinGW tree only: the package is
# named by its folder.
cmake -S tests/consumer -B "$build_dir/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  "-DVARDEL_CONSUMER_FLAGS=$VARDEL_CONSUMER_CMAKE_FLAGS" \
  -DVardelServicesWrappersV07_DIR="$prefix/lib/cmake/VardelServicesWrappersV07" >/dev/null
cmake --build "$build_dir/consumer" -j "$jobs"

# The installed DLLs on the program's search path, the servers registered
# from where they were installed; the sample by its Windows path.
WINEPATH="$(winepath -w "$prefix/bin")"
export WINEPATH
sample="$(winepath -w "$prefix/share/VardelServicesWrappersV07/samples/line3.vdx")"
consumer=("$build_dir/consumer/consumer.exe" "$sample")
unregister() {
  wine "$prefix/bin/VardelSimServer.exe" /UnregServer >/dev/null 2>&1 || true
  wine regsvr32 /s /u "$(winepath -w "$prefix/bin/VardelSim.dll")" >/dev/null 2>&1 || true
}
trap 'unregister; rm -rf "$scratch"' EXIT
# Nothing registered: the ProgID is unknown, the in-process part alone works.
if wine "${consumer[@]}" >"$scratch/none.txt" 2>&1; then
  echo "Windows package: the consumer reached a server that is not registered" >&2
  exit 1
fi
grep -q 'CreateDispatch(VardelSim.Services): status 0x800401F3' "$scratch/none.txt" || {
  echo "Windows package: without a registered server:" >&2
  cat "$scratch/none.txt" >&2
  exit 1
}
echo "-- the local server (VardelSimServer.exe /RegServer)"
wine "$prefix/bin/VardelSimServer.exe" /RegServer
# Its one known difference through the process boundary under Wine: raw
# writes (README.md); the consumer reads through it, and writes in process.
wine "${consumer[@]}" 2>&1 | tee "$scratch/local.txt" || true
grep -q 'through the registered server:' "$scratch/local.txt" &&
  grep -c 'Line3_Temperature = 21.5' "$scratch/local.txt" | grep -qx 2 || {
  echo "Windows package: the consumer did not read the sample through the local server" >&2
  exit 1
}
echo "-- the in-process server (regsvr32 VardelSim.dll) as well: CreateDispatch takes it"
wine regsvr32 /s "$(winepath -w "$prefix/bin/VardelSim.dll")"
wine "${consumer[@]}"
# The installed tool, stripped, on the installed sample: built in and
# through the registered server.
for server in "" "--server VardelSim.Services"; do
  # shellcheck disable=SC2086  # server is two words or none
  value="$(wine "$prefix/bin/vardel.exe" $server read "$sample" Line3_Temperature | tr -d '\r')"
  [ "$value" = "21.5" ] || {
    echo "Windows package: vardel.exe $server read gave '$value'" >&2
    exit 1
  }
done
unregister

echo "== Windows package: zip"
(cd "$build_dir" && rm -f ./*.zip && cpack -G ZIP >/dev/null)
zip="$(echo "$build_dir"/VardelServicesWrappersV07-*-win64.zip)"
ls -l "$zip"
diff <(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | grep . | sort) \
  <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
echo "Windows package: all checks passed"
