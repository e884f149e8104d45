#!/usr/bin/env bash
# Builds and runs bench/batch_bench: csvd::svd_batch on 1, 2, 4, 8 and all available threads, on
# the stacks of the table in docs/bench.md (the batched call's section). Writes the section to
# build/bench/batch.md; the tracked docs/bench.md changes only with --update-docs, which
# replaces that section there and keeps the rest (scripts/bench.sh in turn keeps this section).
#
#   scripts/bench_batch.sh                 about two minutes on every core
#   scripts/bench_batch.sh --quick         stacks a tenth as large, printed only
#   scripts/bench_batch.sh --update-docs   the full run into docs/bench.md
#
# It uses every core: run it when the machine is otherwise idle (the table prints the load
# average before and after; repeat the run if it rose).
# CSVD_BENCH_BUILD overrides the build directory (default build/bench, the "bench" preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_BENCH_BUILD:-$root/build/bench}
quick=0
docs=0
case ${1:-} in
  "") ;;
  --quick) quick=1 ;;
  --update-docs) docs=1 ;;
  *) sed -n '2,13s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

cd "$root"
mkdir -p "$build"
cmake --preset bench -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target batch_bench -j 6 >/dev/null
if ((quick)); then
  exec "$build/bench/batch_bench" --quick --rounds 3
fi

table=$("$build/bench/batch_bench" --rounds 3)
begin="<!-- scripts/bench_batch.sh writes from here to the line below. -->"
end="<!-- scripts/bench_batch.sh writes up to here. -->"
section=$build/batch.md
cat >"$section" <<DOC
$begin
## The batched call on every core

\`scripts/bench_batch.sh\` times \`csvd::svd_batch\` (\`bench/batch_bench.cpp\`) on contiguous
row-major stacks of \`std::complex<double>\` (\`long double\` where the row says so), with
full U and V^H ("u, s, vh") or the values alone ("s"). Each cell is the wall time of one call
divided by the matrices, the best of three rounds in which the thread counts take turns; "MB"
is the storage the stack's arrays span (the caches hold 1 MiB per core and 32 MiB in all). The outputs are written before
the timing (warm pages, as a buffer used again has) unless the row says "fresh": then each call
gets newly mapped pages, of 4 KiB (as \`numpy.zeros\` gets them, and any allocation beyond
glibc's mmap threshold, 32 MiB at most) or huge pages of 2 MiB (as \`numpy.empty\` asks for
arrays of 4 MiB and more). "svd loop on std::threads" is what a caller writes without the
batched call: one contiguous slice of the stack per thread, one \`csvd::svd\` call per matrix.

The cores of the development machine (a virtual machine) do not run at one speed: one thread
pinned to each core in turn takes from about 0.7 to 1.5 times the mean core's time (the line
below the table gives this run's spread), so a single unpinned thread's time depends on the core
it happened to get. "one core, mean" is the time per matrix of one thread on the mean core
(each round runs a share of the stack on every core in turn), and the speed-up over it at all
cores, divided by their number ("per core"), is the figure to read; the speed-up over the
unpinned single thread stands beside it. The rows on fresh 4 KiB pages show what the first
touch of the outputs costs when it falls on the call; the Python module's section below says
why that matters there.

Machine: $(grep -m1 '^model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores available, $(c++ --version | head -n1), $(date +%Y-%m-%d).
It is shared with other work: a load average above 1 before or after the run means that other
processes held cores during it, and the speed-ups at the largest thread counts are then lower
than the machine gives.

$table
$end
DOC
if ((docs)); then
  python3 - "$root/docs/bench.md" "$section" "$begin" "$end" <<'PY'
import sys
path, section, begin, end = sys.argv[1:]
kept = "<!-- The sections below are not written by scripts/bench.sh, which keeps them. -->"
text = open(path).read()
new = open(section).read().rstrip("\n")
if begin in text and end in text:
    text = text[:text.index(begin)] + new + text[text.index(end) + len(end):]
else:
    if kept not in text:
        text = text.rstrip("\n") + "\n\n" + kept + "\n"
    text = text.rstrip("\n") + "\n\n" + new + "\n"
open(path, "w").write(text)
PY
  echo "bench_batch.sh: wrote the batched call's section of docs/bench.md"
else
  cat "$section"
  echo "bench_batch.sh: wrote ${section#"$root"/}"
fi
