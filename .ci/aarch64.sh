#!/usr/bin/env bash
# SoftExt on aarch64, where long double is binary128: cross-compiles the type's tests and its
# vector checker with Debian's g++-aarch64-linux-gnu and runs them under qemu-aarch64 (both
# installed from Debian's packages when missing). The vectors are computed here by the x87 unit
# and carry each value as sign and exponent and 64-bit significand, whatever long double is.
# AARCH64_CASES sets their number (default 500000).
# Then the routine, which computes with SoftExt there: its bit dump, built with g++ -O2, g++ -O0
# and clang++ -O3, must equal the host's x87 dump (the dump prints each extended value in that
# same encoding), and its tests (tests/svd and the hostile entries of tests/reliability) must
# pass under qemu. Reference LAPACK exists for arm64 only through multiarch, which would change
# the machine's package setup: the oracle test skips itself here and runs on the host.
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
cmake --build "$dir/host" --target soft_ext_stress csvd_bitdump -j 4 >"$dir/host-build.log" 2>&1 ||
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

# The routine. It and the plain model in its tests are built as svd/CMakeLists.txt builds it.
"$dir/host/tools/bitdump/csvd_bitdump" >"$dir/bits-host.txt"
model=(-ffp-contract=off -fno-math-errno -fno-semantic-interposition)
for build in "g++ -O2" "g++ -O0" "clang++ -O3"; do
  read -r compiler level <<<"$build"
  name="bits-$compiler$level"
  if [ "$compiler" = g++ ]; then
    cc=(aarch64-linux-gnu-g++)
  else
    cc=(clang++ --target=aarch64-linux-gnu)
  fi
  flags=(-std=c++17 "$level" -static -I"$root" -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror)
  "${cc[@]}" "${flags[@]}" "${model[@]}" -c "$root/svd/csvd.cpp" -o "$dir/csvd$level.o"
  "${cc[@]}" "${flags[@]}" "$root/tools/bitdump/bitdump.cpp" "$root/tools/bitdump/cases.cpp" \
    "$dir/csvd$level.o" -o "$dir/$name"
  qemu-aarch64 "$dir/$name" >"$dir/$name.txt"
  if cmake -E compare_files "$dir/bits-host.txt" "$dir/$name.txt"; then
    echo "aarch64 ($build): same bits as the x87 build, $(grep -c '^case' "$dir/$name.txt") cases"
  else
    echo "aarch64 ($build): DIFFERENT bits from the x87 build:"
    diff "$dir/bits-host.txt" "$dir/$name.txt" | head -n 6 || true
    exit 1
  fi
done

# The sources of tests/svd/CMakeLists.txt's csvd_test (keep the two lists in step), and below
# its csvd_api_stub_test and the reliability tests.
tests=(tests/svd/csvd_testing.cpp tests/svd/csvd_properties_test.cpp tests/svd/csvd_edge_test.cpp
       tests/svd/csvd_range_test.cpp tests/svd/csvd_lapack_test.cpp tests/svd/csvd_model_test.cpp
       tests/svd/csvd_float_helpers_test.cpp tests/svd/csvd_ext_helpers_test.cpp
       tests/svd/csvd_environment_test.cpp
       tests/svd/csvd_overlap_test.cpp tests/svd/csvd_api_test.cpp tools/bitdump/cases.cpp)
objects=()
for f in svd/csvd.cpp svd/csvd_api.cpp tests/svd/csvd_reference.cpp; do
  o="$dir/$(basename "$f" .cpp).o"
  "${cxx[@]}" "${model[@]}" -c "$root/$f" -o "$o"
  objects+=("$o")
done
for f in "${tests[@]}"; do
  o="$dir/$(basename "$f" .cpp).o"
  "${cxx[@]}" -isystem "$gtest/include" -c "$root/$f" -o "$o"
  objects+=("$o")
done
rm -f "$dir/csvd_test" "$dir/reliability_test" "$dir/api_stub_test"
"${cxx[@]}" "${objects[@]}" "$dir/gtest-all.o" "$dir/gtest_main.o" -o "$dir/csvd_test" 2>&1 |
  grep -v "statically linked applications" | grep -v "in function" || true
"${cxx[@]}" -isystem "$gtest/include" -I"$root/tests" "$root/tests/reliability/hostile_test.cpp" \
  "$root/tests/reliability/result_check_test.cpp" "$dir/csvd.o" "$dir/csvd_api.o" \
  "$dir/gtest-all.o" "$dir/gtest_main.o" -o "$dir/reliability_test" 2>&1 |
  grep -v "statically linked applications" | grep -v "in function" || true
"${cxx[@]}" -isystem "$gtest/include" "$root/tests/svd/csvd_api_stub_test.cpp" \
  "$root/svd/csvd_api.cpp" "$dir/gtest-all.o" "$dir/gtest_main.o" -o "$dir/api_stub_test" 2>&1 |
  grep -v "statically linked applications" | grep -v "in function" || true
[ -x "$dir/csvd_test" ] && [ -x "$dir/reliability_test" ] && [ -x "$dir/api_stub_test" ]
qemu-aarch64 "$dir/csvd_test" --gtest_brief=1
qemu-aarch64 "$dir/reliability_test" --gtest_brief=1
qemu-aarch64 "$dir/api_stub_test" --gtest_brief=1
