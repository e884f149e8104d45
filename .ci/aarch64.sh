#!/usr/bin/env bash
# The routine on aarch64, where long double is binary128 and it computes with SoftExt: the
# project's own CMake lists, cross-built with cmake/toolchains/aarch64-linux-gnu.cmake (Debian's
# g++-aarch64-linux-gnu), and ctest running every test they build for the target under
# qemu-aarch64 (both installed from Debian's packages when missing). What the target cannot run
# is left out by the lists and the sources themselves: the x87 unit's own checks (compiled for x86
# only), reference LAPACK's comparisons (arm64's LAPACK comes only through multiarch, which would
# change the machine's package setup), the Python module.
# Two of the tests need the x87 unit's results, which the host computes first: the SoftExt vector
# file (AARCH64_CASES cases, default 500000), recomputed on the target, and the routine's bit
# dump, which the target's dump must equal (the dump prints each extended value as sign,
# exponent and 64-bit significand, whatever long double is). The dump is compared for g++ -O2,
# g++ -O0 and clang++ -O3 builds. Another target is another toolchain file and cross_check line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cases=${AARCH64_CASES:-500000}
jobs=6

# shellcheck source=.ci/cross_common.sh
source "$root/.ci/cross_common.sh"

# The x87 unit's results: the vector file and the bit dump, in $x87.
x87=$root/build/cross/x87
x87_results "$root" "$x87" "$cases" 12 "$jobs"

# One target: its toolchain file cmake/toolchains/$1.cmake, and the Debian packages it needs (its
# cross compiler, its emulator). The whole test suite runs from a g++ build at -O2 (as the dev
# preset builds), then the bit dump alone from g++ -O0 and clang++ -O3 builds.
cross_check() {
  local name=$1
  shift
  local toolchain=$root/cmake/toolchains/$name.cmake
  install_missing "$@"

  local build type compiler cc dir what
  for build in "g++ RelWithDebInfo" "g++ Debug" "clang++ Release"; do
    read -r compiler type <<<"$build"
    dir=$root/build/cross/$name-$compiler-$type
    cc=()
    [ "$compiler" = clang++ ] && cc=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
    logged "$dir.configure.log" cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      "${cc[@]}" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DCORVANTIX_TESTS=ON -DCORVANTIX_X87_VECTORS="$x87/vectors.txt" \
      -DCORVANTIX_X87_BITS="$x87/bits.txt"
    if [ "$type" = RelWithDebInfo ]; then
      logged "$dir.build.log" cmake --build "$dir" -j "$jobs"
      what=()
    else
      logged "$dir.build.log" cmake --build "$dir" --target csvd_bitdump -j "$jobs"
      what=(-R '^csvd_bitdump\.same_as_x87$')
    fi
    logged "$dir.test.log" ctest --test-dir "$dir" "${what[@]}" -j "$jobs" --output-on-failure \
      --no-tests=error
    echo "$name ($compiler $type): $(grep 'tests passed' "$dir.test.log")," \
      "the bit dump's $(grep -c '^case' "$dir/tests/bitdump/bits.txt") cases as on the x87 unit"
    sed -n 's/^\t *[0-9]* - \(.*\)/  not run: \1/p' "$dir.test.log"
  done
}

cross_check aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user
