#!/usr/bin/env bash
# Builds csvd_accuracy and writes its report, the worst accuracy ratios of CSVD and cgesvd per
# matrix type, scale and shape, to docs/accuracy.md (or, with --no-docs, to standard output).
#
#   scripts/accuracy.sh                  500 matrices per type, scale and shape; updates docs/
#   scripts/accuracy.sh --count 2000     more matrices
#   scripts/accuracy.sh --no-docs        print only
#
# CSVD_ACCURACY_BUILD overrides the build directory (default build/release, the "release" preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_ACCURACY_BUILD:-$root/build/release}
count=500
docs=1
while (($#)); do
  case $1 in
    --count) count=$2; shift ;;
    --no-docs) docs=0 ;;
    *) sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

cd "$root"
mkdir -p "$build"
cmake --preset release -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target csvd_accuracy -j "$(nproc)" >/dev/null
if ((docs)); then
  "$build/tools/accuracy/csvd_accuracy" --count "$count" >docs/accuracy.md
  echo "accuracy.sh: wrote docs/accuracy.md" >&2
  sed -n '/^## By ratio/,$p' docs/accuracy.md
else
  "$build/tools/accuracy/csvd_accuracy" --count "$count"
fi
