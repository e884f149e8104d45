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

# shellcheck source=.ci/cross_common.sh
source "$root/.ci/cross_common.sh"

# The x87 unit's results: the vector file and the bit dump, in $x87.
x87=$out/x87
x87_results "$root" "$x87" "$cases" 19 "$jobs"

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
