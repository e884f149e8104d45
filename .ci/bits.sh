#!/usr/bin/env bash
# The routine must give the same bits whatever compiles it: builds the bit dump with g++ -O0,
# g++ -O3, g++ -O3 -march=native, clang++ -O0, clang++ -O2 and clang++ -O3, with g++ -O2 on
# the software extended type instead of the x87 unit, and with g++ -O2 and clang++ -O3 on that
# type without the compiler's 128-bit integer (each a separate build of only that target, tests
# off), runs each and compares the dumps. Prints which pair differs, and where, and fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# name, compiler, extended type (OFF: the x87 unit, ON: software, PORTABLE: software without
# the compiler's 128-bit integer), flags
builds=("gcc-O0 g++ OFF -O0" "gcc-O3 g++ OFF -O3" "gcc-O3-native g++ OFF -O3 -march=native"
  "clang-O0 clang++ OFF -O0" "clang-O2 clang++ OFF -O2" "clang-O3 clang++ OFF -O3"
  "gcc-O2-soft g++ ON -O2" "gcc-O2-portable g++ PORTABLE -O2"
  "clang-O3-portable clang++ PORTABLE -O3")

for b in "${builds[@]}"; do
  read -r name cxx soft flags <<<"$b"
  portable=OFF
  if [ "$soft" = PORTABLE ]; then soft=ON portable=ON; fi
  dir="$root/build/bits-$name"
  mkdir -p "$dir"
  echo "== bits: $name ($cxx $flags, software extended type $soft, portable $portable)"
  cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$flags" -DCORVANTIX_TESTS=OFF -DCORVANTIX_SOFT_EXT="$soft" \
    -DCORVANTIX_SOFT_EXT_PORTABLE="$portable" \
    >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  cmake --build "$dir" --target csvd_bitdump -j 6 >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; exit 1; }
  "$dir/tools/bitdump/csvd_bitdump" >"$dir/bits.txt"
  echo "   $(grep -c '^case' "$dir/bits.txt") cases, $(wc -c <"$dir/bits.txt") bytes"
done

status=0
first="$root/build/bits-gcc-O0/bits.txt"
for other in gcc-O3 gcc-O3-native clang-O0 clang-O2 clang-O3 gcc-O2-soft gcc-O2-portable \
  clang-O3-portable; do
  if cmake -E compare_files "$first" "$root/build/bits-$other/bits.txt"; then
    echo "same bits: gcc-O0 and $other"
  else
    # The first differing line and the case it belongs to.
    line=$(cmp "$first" "$root/build/bits-$other/bits.txt" | awk '{print $NF}' || true)
    echo "DIFFERENT bits: gcc-O0 and $other, from line ${line:-?} on, in:"
    awk -v l="${line:-0}" 'NR <= l && /^case/ {c = $0} NR == l {print "  " c; exit}' "$first"
    diff "$first" "$root/build/bits-$other/bits.txt" | head -n 6 || true
    status=1
  fi
done
exit "$status"
