#!/usr/bin/env bash
# SoftExt on aarch64, where long double is binary128: cross-compiles the type's tests and its
# vector checker with Debian's g++-aarch64-linux-gnu and runs them under qemu-aarch64 (both
# installed from Debian's packages when missing). The vectors are computed here by the x87 unit
# and carry each value as sign and exponent and 64-bit significand, whatever long double is.
# AARCH64_CASES sets their number (default 500000).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/aarch64"
cases=${AARCH64_CASES:-500000}
mkdir -p "$dir"

need=()
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
if ((${#need[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "aarch64: installing ${need[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The host's x87 results.
cmake -S "$root" -B "$dir/host" -DCMAKE_BUILD_TYPE=Release -DCORVANTIX_TESTS=OFF \
  >"$dir/host-configure.log" 2>&1 || { cat "$dir/host-configure.log"; exit 1; }
cmake --build "$dir/host" --target soft_ext_stress -j 4 >"$dir/host-build.log" 2>&1 ||
  { cat "$dir/host-build.log"; exit 1; }
"$dir/host/tools/softext/soft_ext_stress" --write "$dir/vectors.txt" --cases "$cases" --seed 12

# The same sources for aarch64, static so that qemu needs no target libraries. GoogleTest is
# built from Debian's sources (libgtest-dev), as the host's library is x86-64 only.
cxx=(aarch64-linux-gnu-g++ -std=c++17 -O2 -static -pthread -I"$root"
     -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)
gtest=/usr/src/googletest/googletest
if [ ! -f "$dir/gtest-all.o" ]; then
  aarch64-linux-gnu-g++ -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" \
    -o "$dir/gtest-all.o"
  aarch64-linux-gnu-g++ -std=c++17 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" \
    -o "$dir/gtest_main.o"
fi
rm -f "$dir/soft_ext_stress" "$dir/soft_ext_test"
"${cxx[@]}" "$root/tools/softext/soft_ext_stress.cpp" -o "$dir/soft_ext_stress"
# The filter drops glibc's link-time note on getaddrinfo in static programs (gtest's streaming
# listener, unused); the test below notices a failed link.
"${cxx[@]}" -isystem "$gtest/include" "$root/tests/softext/soft_ext_test.cpp" \
  "$dir/gtest-all.o" "$dir/gtest_main.o" -o "$dir/soft_ext_test" 2>&1 |
  grep -v "statically linked applications" | grep -v "in function" || true
[ -x "$dir/soft_ext_test" ]

qemu-aarch64 "$dir/soft_ext_test" --gtest_brief=1
qemu-aarch64 "$dir/soft_ext_stress" --check "$dir/vectors.txt"
