#!/usr/bin/env bash
# Builds csvd_accuracy and writes its report, the worst accuracy ratios of CSVD and cgesvd per
# matrix type, scale and shape, to accuracy.md in the build directory; the tracked
# docs/accuracy.md changes only with --update-docs.
#
#   scripts/accuracy.sh                  500 matrices per type, scale and shape
#   scripts/accuracy.sh --count 2000     more matrices
#   scripts/accuracy.sh --tall           thin factors of tall matrices, m = 8 to 1,000,000 (about
#                                        a minute on 3 threads, 2.5 GB): accuracy_tall.md
#   scripts/accuracy.sh --update-docs    the report into docs/accuracy.md instead (its own section)
#   scripts/accuracy.sh --print          the whole report to standard output only
#
# CSVD_ACCURACY_BUILD overrides the build directory (default build/release, the "release" preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_ACCURACY_BUILD:-$root/build/release}
count=500
tall=0
update=0
print=0
while (($#)); do
  case $1 in
    --count) count=$2; shift ;;
    --tall) tall=1 ;;
    --update-docs) update=1 ;;
    --print) print=1 ;;
    *) sed -n '2,13s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

# docs/accuracy.md holds the square report, then the tall one from this heading on.
tall_heading='^## Tall matrices'
jobs=$(nproc)
((jobs > 6)) && jobs=6

cd "$root"
mkdir -p "$build"
cmake --preset release -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target csvd_accuracy -j "$jobs" >/dev/null
tool=$build/tools/accuracy/csvd_accuracy
if ((tall)); then
  args=(--tall --threads 3)
  out=$build/accuracy_tall.md
else
  args=(--count "$count")
  out=$build/accuracy.md
fi
if ((print)); then
  "$tool" "${args[@]}"
  exit 0
fi
"$tool" "${args[@]}" >"$out"
echo "accuracy.sh: wrote ${out#"$root"/}" >&2
if ((update)); then
  docs=$root/docs/accuracy.md
  # The two parts, each without trailing empty lines, one empty line between them.
  square=$(if ((tall)); then sed "/$tall_heading/,\$d" "$docs"; else cat "$out"; fi)
  section=$(if ((tall)); then cat "$out"; else sed -n "/$tall_heading/,\$p" "$docs"; fi)
  { printf '%s\n' "$square"; [[ -z $section ]] || printf '\n%s\n' "$section"; } >"$docs.new"
  mv "$docs.new" "$docs"
  echo "accuracy.sh: updated docs/accuracy.md" >&2
fi
if ((tall)); then
  sed -n '/^### Where/,/^### The single/p' "$out" | sed '$d'
else
  sed -n '/^## By ratio/,$p' "$out"
fi
