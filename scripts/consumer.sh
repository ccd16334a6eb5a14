#!/usr/bin/env bash
# Builds an application outside the tree (tests/consumer) as a user would,
# with the flags of scripts/consumer_flags.sh on g++ and on clang++, and runs it:
#   - against the package installed into a temporary prefix (find_package),
#   - through add_subdirectory of this source tree,
#   - with a plain compiler command line and pkg-config (and a GoogleTest
#     of the user's code with pkg-config alone),
# checks the package's components, its API reference (find_package ... COMPONENTS) and its
# headers (scripts/installed_headers.sh), then makes the .tar.gz and the
# .deb with cpack, installs the .deb with apt, runs the installed vardel and
# the consumer against it, and purges it again.
# The package is built without tests, examples or benchmarks; its configure
# must not look for GoogleTest. Build folders: build-consumer/.
# VARDEL_JOBS: parallel build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
vardel_install_missing cmake make g++ clang pkg-config libpugixml-dev nlohmann-json3-dev help2man \
  libgtest-dev dpkg-dev doxygen

. scripts/consumer_flags.sh

root="$PWD/build-consumer"
jobs="${VARDEL_JOBS:-$(nproc)}"
prefix="$(mktemp -d)"
deb_name=vardelserviceswrappersv07
deb_installed=""
cleanup() {
  rm -rf "$prefix"
  if [ -n "$deb_installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y "$deb_name" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

cmake -S . -B "$root/package" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEL_BUILD_DOCS=ON \
  -DVARDEL_BUILD_TESTS=OFF -DVARDEL_BUILD_EXAMPLES=OFF -DVARDEL_BUILD_BENCH=OFF >/dev/null
if grep -qi 'gtest' "$root/package/CMakeCache.txt"; then
  echo "consumer: a configure without tests looked for GoogleTest" >&2
  exit 1
fi
cmake --build "$root/package" -j "$jobs"
cmake --install "$root/package" --prefix "$prefix" >/dev/null

# What the installed package must hold and do, wherever it was installed:
# check_installed PREFIX VARDEL
check_installed() {
  local sample="$1/share/VardelServicesWrappersV07/samples/line3.vdx"
  [ "$("$2" read "$sample" Line3_Temperature)" = "21.5" ] || {
    echo "consumer: the installed vardel did not read the installed sample" >&2
    return 1
  }
  # Its man page comes with it (help2man is installed above).
  [ -f "$1/share/man/man1/vardel.1" ] || {
    echo "consumer: the package has no man page for vardel" >&2
    return 1
  }
  # And the API reference (its build fails on any Doxygen warning).
  [ -f "$1/share/doc/VardelServicesWrappersV07/html/index.html" ] || {
    echo "consumer: the package has no API reference" >&2
    return 1
  }
  # Stripped, with the debug information beside it under the name it links.
  local binary
  for binary in "$2" "$1"/lib/libVardelServicesWrappersV07.so.7 "$1"/lib/libvardel_platform.so.7; do
    binary="$(readlink -f "$binary")"
    if readelf -S "$binary" 2>/dev/null | grep -q '\.debug_info'; then
      echo "consumer: $binary is not stripped" >&2
      return 1
    fi
    local link
    link="$(readelf -p .gnu_debuglink "$binary" | awk '/\[ *0\]/ {print $3}')"
    if [ "$link" != "$(basename "$binary").debug" ] ||
      ! readelf -S "$(dirname "$binary")/.debug/$link" 2>/dev/null | grep -q '\.debug_info'; then
      echo "consumer: $binary has no debug file beside it (link: '$link')" >&2
      return 1
    fi
  done
}
check_installed "$prefix" "$prefix/bin/vardel"
bash scripts/installed_headers.sh "$root/package" posix

# consumer_package NAME CXX [CMAKE ARGUMENTS]: the consumer against an
# installed package.
consumer_package() {
  local dir="$root/$1"
  shift
  cmake -S tests/consumer -B "$dir" -DCMAKE_CXX_COMPILER="$1" "-DVARDEL_CONSUMER_FLAGS=$VARDEL_CONSUMER_CMAKE_FLAGS" \
    "${@:2}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  "$dir/consumer"
}

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for cxx in g++ clang++; do
  echo "== $cxx, installed package"
  consumer_package "$cxx-package" "$cxx" -DCMAKE_PREFIX_PATH="$prefix"

  echo "== $cxx, source tree"
  cmake -S tests/consumer -B "$root/$cxx-tree" -DCMAKE_CXX_COMPILER="$cxx" \
    "-DVARDEL_CONSUMER_FLAGS=$VARDEL_CONSUMER_CMAKE_FLAGS" -DVARDEL_SOURCE_DIR="$PWD" >/dev/null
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
  sample="$prefix/share/VardelServicesWrappersV07/samples/line3.vdx"
  # shellcheck disable=SC2046  # pkg-config's output is a list of words
  "$cxx" -std=c++17 "${VARDEL_CONSUMER_FLAGS[@]}" -DVARDEL_NO_FAKE "-DVARDEL_SAMPLE=\"$sample\"" \
    tests/consumer/consumer.cpp $(pkg-config --cflags --libs VardelServicesWrappersV07 vardel_sim) \
    -Wl,-rpath,"$libdir" -o "$root/$cxx-pkg-config"
  "$root/$cxx-pkg-config"
  # A GoogleTest of the user's code on the fake server, with the trace
  # library too: pkg-config alone gives every flag.
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 "${VARDEL_CONSUMER_FLAGS[@]}" examples/fake_server_first_test.cpp \
    $(pkg-config --cflags --libs VardelServicesWrappersV07 vardel_testing vardel_trace gtest_main) \
    -Wl,-rpath,"$libdir" -o "$root/$cxx-pkg-config-gtest"
  "$root/$cxx-pkg-config-gtest" --gtest_brief=1
done

echo "== components"
# COMPONENTS | extra configure argument | what configure must say ("": it
# succeeds). Without pugixml: a find_package(pugixml ... REQUIRED) is an
# error, or pugixml's prefixes (/usr, and / through /lib) are not searched.
no_pugixml=-DCMAKE_DISABLE_FIND_PACKAGE_pugixml=ON
hide_pugixml="-DCMAKE_IGNORE_PREFIX_PATH=/usr;/"
components_cases=(
  "wrappers|$no_pugixml|"
  "wrappers testing trace|$no_pugixml|"
  "sim testing trace||"
  "||"
  "sim|$hide_pugixml|Could not find a package configuration file provided by \"pugixml\""
  "wrappers bogus||unknown component \"bogus\" (the components: wrappers, sim, testing, trace)"
)
for i in "${!components_cases[@]}"; do
  IFS='|' read -r components extra message <<<"${components_cases[$i]}"
  dir="$root/components-$i"
  rm -rf "$dir"
  # shellcheck disable=SC2086  # extra is one word or none
  if cmake -S tests/consumer/components -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
    "-DVARDEL_COMPONENTS=${components// /;}" $extra >"$dir.log" 2>&1; then
    if [ -n "$message" ]; then
      echo "consumer: COMPONENTS '$components' $extra was found; expected: $message" >&2
      exit 1
    fi
    cmake --build "$dir" -j "$jobs" >/dev/null
    "$dir/components"
    echo "COMPONENTS '$components' $extra: found and used"
  elif [ -z "$message" ] || ! tr '\n' ' ' <"$dir.log" | tr -s ' ' | grep -qF "$message"; then
    echo "consumer: COMPONENTS '$components' $extra failed:" >&2
    cat "$dir.log" >&2
    exit 1
  else
    echo "COMPONENTS '$components' $extra: not found, as expected ($message)"
  fi
done

echo "== packages"
(cd "$root/package" && rm -f ./*.tar.gz ./*.deb && cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null)
tarball="$(echo "$root"/package/VardelServicesWrappersV07-*.tar.gz)"
deb="$(echo "$root"/package/"$deb_name"_*.deb)"
ls -l "$tarball" "$deb"
# The archive holds what the install installs, nothing more or less.
diff <(tar -tzf "$tarball" | sed 's|^[^/]*/||' | grep -v '/$' | grep . | sort) \
  <(cd "$prefix" && find . -path ./parent -prune -o \( -type f -o -type l \) -print | sed 's|^\./||' | sort)
# The .deb, installed with apt where nothing of it was before.
if dpkg-query -W -f='${Status}' "$deb_name" 2>/dev/null | grep -q "install ok installed"; then
  echo "consumer: $deb_name is installed already; remove it first" >&2
  exit 1
fi
[ ! -e /usr/include/VardelServicesWrappersV07 ] || {
  echo "consumer: /usr/include/VardelServicesWrappersV07 exists without the package" >&2
  exit 1
}
deb_installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >/dev/null
check_installed /usr /usr/bin/vardel
unset PKG_CONFIG_PATH
echo "== g++, the installed .deb"
consumer_package g++-deb g++
DEBIAN_FRONTEND=noninteractive apt-get purge -y "$deb_name" >/dev/null
deb_installed=""
if [ -e /usr/include/VardelServicesWrappersV07 ] || [ -e /usr/bin/vardel ]; then
  echo "consumer: removing $deb_name left files behind" >&2
  exit 1
fi
echo "consumer: all builds ran"
