#!/usr/bin/env bash
# Platforms whose long double cannot hold the extended values (a double), where the library holds
# csvd::svd<float> and csvd::svd<double> alone and computes them with SoftExt: x86-64 with
# -mlong-double-64 (the long double of Apple silicon and Windows), built by g++ and by clang++,
# and 32-bit ARM (armhf, with no 128-bit integer either), cross-built with
# cmake/toolchains/arm-linux-gnueabihf.cmake and tested under qemu-arm (Debian's
# g++-arm-linux-gnueabihf and qemu-user, installed when missing).
# Each build runs every test its CMake lists build there: SoftExt's own tests, the x87 unit's
# SoftExt vectors (PLATFORM_CASES cases, default 500000) recomputed, the uses of the calls on
# long double arrays refused with the reason, and the bit dump, which here is the section of
# csvd::svd<float> and <double> alone and must equal that section of this machine's default
# (x87) build. armhf runs the whole suite from g++ at -O2 and the dump from g++ -O0 and
# clang++ -O3, as the aarch64 check does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cases=${PLATFORM_CASES:-500000}
jobs=6
out=$root/build/platforms
mkdir -p "$out"

# Installs those of the named Debian packages that are missing.
install_missing() {
  local need=() package sudo=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      need+=("$package")
  done
  ((${#need[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing ${need[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
}

# Runs a command with its output in a log, shown only when it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}

# The x87 unit's results from the default build: the SoftExt vectors and the whole bit dump.
x87=$out/x87
logged "$x87.configure.log" cmake -S "$root" -B "$x87" -DCMAKE_BUILD_TYPE=Release \
  -DCORVANTIX_TESTS=OFF
logged "$x87.build.log" cmake --build "$x87" --target soft_ext_stress csvd_bitdump -j "$jobs"
"$x87/tools/softext/soft_ext_stress" --write "$x87/vectors.txt" --cases "$cases" --seed 19
"$x87/tools/bitdump/csvd_bitdump" >"$x87/bits.txt"

# narrow NAME WHAT CMAKE-ARGS...: configures build/platforms/NAME with the arguments, builds
# everything (WHAT = all) or the bit dump alone (WHAT = bits), and runs the tests built.
# GoogleTest is built from its sources with the build's flags: -mlong-double-64 changes the ABI.
narrow() {
  local name=$1 what=$2
  shift 2
  local dir=$out/$name select=()
  logged "$dir.configure.log" cmake -S "$root" -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCORVANTIX_TESTS=ON -DCORVANTIX_GTEST_SOURCE=/usr/src/googletest \
    -DCORVANTIX_X87_VECTORS="$x87/vectors.txt" -DCORVANTIX_X87_BITS="$x87/bits.txt" "$@"
  grep -q 'long double cannot hold the extended values' "$dir.configure.log" ||
    { echo "$name: long double holds the extended values there: not a narrow build"; return 1; }
  if [ "$what" = all ]; then
    logged "$dir.build.log" cmake --build "$dir" -j "$jobs"
  else
    logged "$dir.build.log" cmake --build "$dir" --target csvd_bitdump -j "$jobs"
    select=(-R '^csvd_bitdump\.same_as_x87$')
  fi
  logged "$dir.test.log" ctest --test-dir "$dir" "${select[@]}" -j "$jobs" --output-on-failure \
    --no-tests=error
  echo "$name: $(grep 'tests passed' "$dir.test.log"), the interface dump's" \
    "$(grep -c '^svd<' "$dir/tests/bitdump/bits.txt") calls as on the x87 unit"
}

ld64=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-mlong-double-64)
narrow x86_64-ld64-g++ all -DCMAKE_CXX_COMPILER=g++ "${ld64[@]}"
narrow x86_64-ld64-clang++ all -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${ld64[@]}"

install_missing g++-arm-linux-gnueabihf qemu-user
armhf=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake")
narrow armhf-g++-O2 all "${armhf[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
narrow armhf-g++-O0 bits "${armhf[@]}" -DCMAKE_BUILD_TYPE=Debug
narrow armhf-clang++-O3 bits "${armhf[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
