#!/usr/bin/env bash
# The installed package works for other projects: configure and build this one, install it to
# a temporary prefix, build examples/lsq and examples/batch (C++) and examples/c (C) against that
# prefix alone and run them; then build examples/c without CMake, through pkg-config's csvd.pc,
# against that static library and against the shared library installed to a prefix of its own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# shellcheck source=.ci/cross_common.sh
source "$root/.ci/cross_common.sh"
command -v pkg-config >/dev/null || install_missing pkgconf

cmake -S "$root" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCORVANTIX_TESTS=OFF >/dev/null
cmake --build "$tmp/build" --target csvd -j "$(nproc)" >/dev/null
cmake --install "$tmp/build" --prefix "$tmp/prefix" --component csvd >/dev/null
echo "consumer: installed to $tmp/prefix:"
(cd "$tmp/prefix" && find . -type f | sort | sed 's/^/  /')

cmake -S "$root/examples/lsq" -B "$tmp/lsq" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/lsq" -j "$(nproc)" >/dev/null
"$tmp/lsq/lsq"

cmake -S "$root/examples/batch" -B "$tmp/batch" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$tmp/batch" -j "$(nproc)" >/dev/null
"$tmp/batch/batch"

cmake -S "$root/examples/c" -B "$tmp/c" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$tmp/c" -j "$(nproc)" >/dev/null
"$tmp/c/csvd_c"

# pc_build PREFIX OUTPUT [PKG-CONFIG-ARGS...]: examples/c built by the C compiler with the flags
# that PREFIX's csvd.pc gives, and run.
pc_build() {
  local prefix=$1 out=$2
  shift 2
  local pc
  pc=$(dirname "$(find "$prefix" -name csvd.pc)")
  local flags
  flags=$(PKG_CONFIG_PATH=$pc pkg-config "$@" --cflags --libs csvd)
  echo "consumer: cc examples/c/csvd_c.c $flags"
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$root/examples/c/csvd_c.c" $flags -o "$out"
  "$out"
}

pc_build "$tmp/prefix" "$tmp/c_pc_static"

cmake -S "$root" -B "$tmp/shared" -DCMAKE_BUILD_TYPE=Release -DCORVANTIX_TESTS=OFF \
  -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$tmp/shared" --target csvd -j "$(nproc)" >/dev/null
cmake --install "$tmp/shared" --prefix "$tmp/shared_prefix" --component csvd >/dev/null
libdir=$(PKG_CONFIG_PATH=$(dirname "$(find "$tmp/shared_prefix" -name csvd.pc)") \
  pkg-config --variable=libdir csvd)
LD_LIBRARY_PATH=$libdir pc_build "$tmp/shared_prefix" "$tmp/c_pc_shared"
# The program must have taken the shared library, from the prefix.
LD_LIBRARY_PATH=$libdir ldd "$tmp/c_pc_shared" | grep -q "libcsvd\.so => $libdir/" ||
  { echo "consumer: csvd_c did not load $libdir's libcsvd.so"; ldd "$tmp/c_pc_shared"; exit 1; }
echo "consumer: csvd_c from pkg-config ran with the static and with the shared library"
