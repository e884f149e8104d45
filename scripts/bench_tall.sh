#!/usr/bin/env bash
# Times tall and wide shapes (1000x3, 100000x3, 100000x8, 1000000x3, 3x100000; complex and real
# data; thin factors and values only) on one pinned core: csvd::svd and CSVD beside LAPACK's
# gesvd drivers (bench/tall_bench.cpp), the same drivers in OpenBLAS where Debian's
# libopenblas0-pthread is installed, and numpy.linalg.svd as a user calls it (bench/tall_numpy.py,
# Debian's python3 and python3-numpy). Prints the tables of medians, ratios and the floor of the
# dependent sums; --update-docs writes them into their section of docs/bench.md instead.
#
#   scripts/bench_tall.sh                  about five minutes after the first build
#   scripts/bench_tall.sh --quick          3 repetitions in place of 7: rough ratios
#   scripts/bench_tall.sh --update-docs    the full run into docs/bench.md
#   scripts/bench_tall.sh --module         also csvd.svd from the Python module, built into
#                                          build/python-bench as the Python tests build it
#   scripts/bench_tall.sh --before FILE    also the routine's medians beside those of an earlier
#                                          run (a copy of its build/bench/tall.json)
#
# OpenBLAS is never installed here: installing libopenblas0-pthread makes it the system's
# liblapack.so.3 and libblas.so.3 for every program. Where it is installed, only the commands of
# this script load it, through LD_LIBRARY_PATH, on one thread, and without OPENBLAS_CORETYPE and
# OPENBLAS_L2_SIZE (set on some machines for older builds), which would hold a current one back.
# The "ref" figures are those of the library the system's alternatives name (reference LAPACK
# where liblapack3 alone is installed); the tables name the files each run loaded.
# CSVD_BENCH_BUILD overrides the build directory (default build/bench), CSVD_BENCH_CPU the core.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_BENCH_BUILD:-$root/build/bench}
reps=7
docs=0
module=0
before=
while (($#)); do
  case $1 in
    --quick) reps=3 ;;
    --update-docs) docs=1 ;;
    --module) module=1 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    *) sed -n '2,25s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

cd "$root"
mkdir -p "$build"
cmake --preset bench -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target tall_bench -j 6 >/dev/null

pin=()
if command -v taskset >/dev/null; then
  cpu=${CSVD_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n1 | sed 's/.*-//')}
  if taskset -c "$cpu" true 2>/dev/null; then pin=(taskset -c "$cpu"); fi
fi

openblas=/usr/lib/x86_64-linux-gnu/openblas-pthread
with_openblas=()
if [[ -e $openblas/liblapack.so.3 ]]; then
  with_openblas=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1
    LD_LIBRARY_PATH="$openblas${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
else
  echo "bench_tall.sh: no OpenBLAS in $openblas: its columns are left out" >&2
fi

python=/usr/bin/python3
if ((module)); then
  bash "$root/tests/python/install.sh" "$root" "$root/build/python-bench" >/dev/null
  python=$root/build/python-bench/venv/bin/python  # over /usr/bin/python3, its site packages
fi
"$python" -c 'import numpy' 2>/dev/null ||
  { echo "bench_tall.sh: numpy missing: apt-get install python3-numpy (as root)" >&2; exit 1; }

args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
      --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 --benchmark_out_format=json)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "bench_tall.sh: ${pin[*]:-unpinned} tall_bench ${args[*]} (load average $load_before)" >&2
"${pin[@]}" "$build/bench/tall_bench" "${args[@]}" --benchmark_out="$build/tall.json" \
  >"$build/tall.log"
table_args=("$build/tall.json")
if ((${#with_openblas[@]})); then
  "${with_openblas[@]}" "${pin[@]}" "$build/bench/tall_bench" "${args[@]}" \
    --benchmark_filter='^[a-z]gesvd/' --benchmark_out="$build/tall_openblas.json" \
    >"$build/tall_openblas.log"
  "${with_openblas[@]}" "${pin[@]}" "$python" bench/tall_numpy.py --repeat "$reps" \
    >"$build/tall_numpy.json"
  table_args+=(--openblas "$build/tall_openblas.json" --numpy "$build/tall_numpy.json")
fi
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 "${pin[@]}" "$python" \
  bench/tall_numpy.py --repeat "$reps" --no-csvd >"$build/tall_numpy_ref.json"
table_args+=(--numpy-ref "$build/tall_numpy_ref.json")
[[ -z $before ]] || table_args+=(--before "$before")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

section=$build/tall.md
begin="<!-- scripts/bench_tall.sh writes from here to the line below. -->"
end="<!-- scripts/bench_tall.sh writes up to here. -->"
{
  echo "$begin"
  echo "### The run"
  echo
  echo "Made by \`scripts/bench_tall.sh\` on $(date +%Y-%m-%d): $(grep -m1 '^model name' /proc/cpuinfo |
    sed 's/.*: //'), $(nproc) cores, $(c++ --version | head -n1); medians of $reps repetitions in" \
    "random interleaved order, pinned with \`${pin[*]:-nothing}\`; load average $load_before" \
    "before and $load_after after (1, 5 and 15 minutes). Each peer's cell gives its time and, in" \
    "parentheses, its time divided by csvd::svd's: above 1, csvd::svd is faster."
  echo
  python3 scripts/bench_tall_table.py "${table_args[@]}"
  echo "$end"
} >"$section"

if ((docs)); then
  python3 "$root/scripts/doc_section.py" "$root/docs/bench.md" "$section" "$begin" "$end"
  echo "bench_tall.sh: wrote the tall shapes' tables into docs/bench.md" >&2
else
  cat "$section"
fi
