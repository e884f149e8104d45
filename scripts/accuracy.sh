#!/usr/bin/env bash
# Builds csvd_accuracy and writes its report, the worst accuracy ratios of CSVD and cgesvd per
# matrix type, scale and shape, to accuracy.md in the build directory; the tracked
# docs/accuracy.md changes only with --update-docs.
#
#   scripts/accuracy.sh                  500 matrices per type, scale and shape
#   scripts/accuracy.sh --count 2000     more matrices
#   scripts/accuracy.sh --update-docs    the report into docs/accuracy.md instead
#   scripts/accuracy.sh --print          the whole report to standard output only
#
# CSVD_ACCURACY_BUILD overrides the build directory (default build/release, the "release" preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_ACCURACY_BUILD:-$root/build/release}
count=500
out=$build/accuracy.md
print=0
while (($#)); do
  case $1 in
    --count) count=$2; shift ;;
    --update-docs) out=$root/docs/accuracy.md ;;
    --print) print=1 ;;
    *) sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

cd "$root"
mkdir -p "$build"
cmake --preset release -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target csvd_accuracy -j "$(nproc)" >/dev/null
if ((print)); then
  "$build/tools/accuracy/csvd_accuracy" --count "$count"
else
  "$build/tools/accuracy/csvd_accuracy" --count "$count" >"$out"
  echo "accuracy.sh: wrote ${out#"$root"/}" >&2
  sed -n '/^## By ratio/,$p' "$out"
fi
