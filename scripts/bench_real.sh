#!/usr/bin/env bash
# Times real matrices of every shape up to 8x8, full U and V^H and values only, on one pinned
# core (bench/real_bench.cpp): the real form of csvd::svd beside the complex form on the same
# values, LAPACK's dgesvd and sgesvd, and Eigen's JacobiSVD (fixed size at 2x2 and 3x3, dynamic
# at every shape) where Eigen (libeigen3-dev) is installed. Prints the tables of medians and
# ratios; --update-docs writes them into their section of docs/bench.md instead.
#
#   scripts/bench_real.sh                  about four minutes after the first build
#   scripts/bench_real.sh --quick          3 shorter repetitions in place of 7: rough ratios
#   scripts/bench_real.sh --update-docs    the full run into docs/bench.md
#   scripts/bench_real.sh --before FILE    also the real form's medians beside those of an
#                                          earlier run (a copy of its build/bench/real.json)
#
# CSVD_BENCH_BUILD overrides the build directory (default build/bench), CSVD_BENCH_CPU the core
# (default: the last one this shell may use).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_BENCH_BUILD:-$root/build/bench}
reps=7
min_time=0.05
docs=0
before=
while (($#)); do
  case $1 in
    --quick) reps=3 min_time=0.02 ;;
    --update-docs) docs=1 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    *) sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done
if ((docs)) && ((reps != 7)); then
  echo "bench_real.sh: --update-docs writes the full run only, not with --quick" >&2
  exit 2
fi

cd "$root"
mkdir -p "$build"
cmake --preset bench -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target real_bench -j 4 >/dev/null

pin=()
if command -v taskset >/dev/null; then
  cpu=${CSVD_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n1 | sed 's/.*-//')}
  if taskset -c "$cpu" true 2>/dev/null; then pin=(taskset -c "$cpu"); fi
fi

json=$build/real.json
args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
      --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time"
      --benchmark_out="$json" --benchmark_out_format=json)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "bench_real.sh: ${pin[*]:-unpinned} real_bench ${args[*]} (load average $load_before)" >&2
"${pin[@]}" "$build/bench/real_bench" "${args[@]}" >"$build/real.log"
[[ -s $json ]] || { echo "bench_real.sh: no benchmark ran (see $build/real.log)" >&2; exit 1; }
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
table_args=("$json")
[[ -z $before ]] || table_args+=(--before "$before")

section=$build/real.md
begin="<!-- scripts/bench_real.sh writes from here to the line below. -->"
end="<!-- scripts/bench_real.sh writes up to here. -->"
{
  echo "$begin"
  echo "## Real matrices"
  echo
  echo "Made by \`scripts/bench_real.sh\` on $(date +%Y-%m-%d): $(grep -m1 '^model name' /proc/cpuinfo |
    sed 's/.*: //'), $(nproc) cores, $(c++ --version | head -n1); medians of $reps repetitions in" \
    "random interleaved order, pinned with \`${pin[*]:-nothing}\`; load average $load_before" \
    "before and $load_after after (1, 5 and 15 minutes). Inputs: the real parts of the seeded" \
    "dense matrices of the complex tables, a fresh copy of one inside the timing of every call." \
    "The real form is \`csvd::svd\` on \`double\` arrays; the complex form the same call on" \
    "\`std::complex<double>\` with imaginary parts +0, whose real parts have the same bits. Each" \
    "peer's cell gives its time and, in parentheses, its time divided by the real form's: above" \
    "1, the real form is faster."
  echo
  python3 scripts/bench_real_table.py "${table_args[@]}"
  echo "$end"
} >"$section"

if ((docs)); then
  python3 "$root/scripts/doc_section.py" "$root/docs/bench.md" "$section" "$begin" "$end"
  echo "bench_real.sh: wrote the real matrices' tables into docs/bench.md" >&2
else
  cat "$section"
fi
