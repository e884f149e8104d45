#!/usr/bin/env bash
# The installed package works for other projects: configure and build this one, install it to
# a temporary prefix, build examples/lsq and examples/batch (C++) and examples/c (C) against that
# prefix alone and run them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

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
