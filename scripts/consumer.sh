#!/usr/bin/env bash
# Builds an application outside the tree (tests/consumer) as a user would,
# with -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor
# -Werror on g++ and on clang++, and runs it:
#   - against the package installed into a temporary prefix (find_package),
#   - through add_subdirectory of this source tree,
#   - with a plain compiler command line and pkg-config.
# The package is built without tests, examples or benchmarks; its configure
# must not look for GoogleTest. Build folders: build-consumer/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing cmake make g++ clang pkg-config libpugixml-dev nlohmann-json3-dev help2man

root="$PWD/build-consumer"
jobs="$(nproc)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake -S . -B "$root/package" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDEL_BUILD_TESTS=OFF -DVARDEL_BUILD_EXAMPLES=OFF -DVARDEL_BUILD_BENCH=OFF >/dev/null
if grep -qi 'gtest' "$root/package/CMakeCache.txt"; then
  echo "consumer: a configure without tests looked for GoogleTest" >&2
  exit 1
fi
cmake --build "$root/package" -j "$jobs"
cmake --install "$root/package" --prefix "$prefix" >/dev/null
sample="$prefix/share/VardelServicesWrappersV07/samples/line3.vdx"
# The installed tool finds its libraries from bin/.
[ "$("$prefix/bin/vardel" read "$sample" Line3_Temperature)" = "21.5" ] || {
  echo "consumer: the installed vardel did not read the installed sample" >&2
  exit 1
}
# Its man page comes with it (help2man is installed above).
[ -f "$prefix/share/man/man1/vardel.1" ] || {
  echo "consumer: the package has no man page for vardel" >&2
  exit 1
}

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for cxx in g++ clang++; do
  echo "== $cxx, installed package"
  cmake -S tests/consumer -B "$root/$cxx-package" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$root/$cxx-package" -j "$jobs"
  "$root/$cxx-package/consumer"

  echo "== $cxx, source tree"
  cmake -S tests/consumer -B "$root/$cxx-tree" -DCMAKE_CXX_COMPILER="$cxx" \
    -DVARDEL_SOURCE_DIR="$PWD" >/dev/null
  cmake --build "$root/$cxx-tree" -j "$jobs"
  "$root/$cxx-tree/consumer"
  # Below a parent project the library installs nothing of its own.
  rm -rf "$prefix/parent" && cmake --install "$root/$cxx-tree" --prefix "$prefix/parent" >/dev/null
  if [ -n "$(find "$prefix/parent" -type f 2>/dev/null)" ]; then
    echo "consumer: the library installed files below a parent project" >&2
    exit 1
  fi

  echo "== $cxx, pkg-config"
  libdir="$(pkg-config --variable=libdir VardelServicesWrappersV07)"
  # shellcheck disable=SC2046  # pkg-config's output is a list of words
  "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Werror \
    -DVARDEL_NO_FAKE \
    "-DVARDEL_SAMPLE=\"$sample\"" \
    tests/consumer/consumer.cpp $(pkg-config --cflags --libs VardelServicesWrappersV07 vardel_sim) \
    -Wl,-rpath,"$libdir" -o "$root/$cxx-pkg-config"
  "$root/$cxx-pkg-config"
done
echo "consumer: all builds ran"
