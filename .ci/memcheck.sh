#!/usr/bin/env bash
# Runs Corvantix 1 and Corvantix 2 under valgrind's memcheck; any memory error or leak fails.
# Valgrind carries out x87 extended arithmetic at double precision only, so the numbers printed
# under it differ from a native run: this checks memory, never output.
#   BUILD_DIR  build directory (default build/memcheck)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/memcheck}

if ! command -v valgrind >/dev/null; then
  echo "memcheck.sh: valgrind missing, installing it"
  apt-get update -qq && apt-get install -y -qq valgrind >/dev/null
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTIX_TESTS=OFF >/dev/null
cmake --build "$build" --target Corvantix -j "$(nproc)"

for ti in 1 2; do
  echo "memcheck.sh: Corvantix $ti"
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all \
    --track-origins=yes --quiet "$build/driver/Corvantix" "$ti" >/dev/null
done
echo "memcheck.sh: no errors"
