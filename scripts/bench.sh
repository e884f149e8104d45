#!/usr/bin/env bash
# Builds and runs csvd_bench: CSVD beside LAPACK's zgesvd, cgesvd, zgesdd, cgesdd and Eigen's
# fixed-size JacobiSVD. Repetitions are interleaved in random order and the run is pinned to one
# core where taskset works. Writes the table of medians to docs/bench.md and the chart to
# docs/bench.png, or, with --filter or --no-docs, prints the table only.
#
#   scripts/bench.sh                   full run, two to three minutes; updates docs/
#   scripts/bench.sh --quick           fewer and shorter repetitions; prints only
#   scripts/bench.sh --filter REGEX    only benchmarks whose name matches, e.g. '^(CSVD|cgesvd)/'
#
# CSVD_BENCH_BUILD overrides the build directory (default build/bench, the "bench" preset);
# CSVD_BENCH_CPU the core to pin to (default: the last one this shell may use).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_BENCH_BUILD:-$root/build/bench}
reps=20
min_time=0.04
filter=
docs=1
while (($#)); do
  case $1 in
    --quick) reps=5 min_time=0.02 docs=0 ;;
    --repetitions) reps=$2; shift ;;
    --min-time) min_time=$2; shift ;;
    --filter) filter=$2 docs=0; shift ;;
    --no-docs) docs=0 ;;
    *) sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done

# Eigen (optional peer), gnuplot (the chart) and python3 (the table), from Debian's packages
# when missing.
need=()
command -v python3 >/dev/null || need+=(python3)
[[ -f /usr/share/eigen3/cmake/Eigen3Config.cmake ]] || need+=(libeigen3-dev)
((docs == 0)) || command -v gnuplot >/dev/null || need+=(gnuplot-nox)
if ((${#need[@]})); then
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "bench.sh: installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "bench.sh: missing ${need[*]} (apt-get install ${need[*]}); going on without" >&2
  fi
fi

cd "$root"
mkdir -p "$build"
cmake --preset bench -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target csvd_bench -j "$(nproc)" >/dev/null

# Pin to one core: timings then do not move between cores mid-run.
pin=()
if command -v taskset >/dev/null; then
  cpu=${CSVD_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n1 | sed 's/.*-//')}
  if taskset -c "$cpu" true 2>/dev/null; then pin=(taskset -c "$cpu"); fi
fi

json=$build/bench.json
args=(--benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true
      --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time"
      --benchmark_out="$json" --benchmark_out_format=json)
[[ -z $filter ]] || args+=(--benchmark_filter="$filter")
echo "bench.sh: ${pin[*]:-unpinned} csvd_bench ${args[*]}"
"${pin[@]}" "$build/bench/csvd_bench" "${args[@]}" >"$build/bench.log"

if ((docs)); then
  python3 scripts/bench_table.py "$json" --pinned "${pin[*]:-}" --markdown docs/bench.md \
    --plot "$build/bench_plot" --chart docs/bench.png
  if command -v gnuplot >/dev/null; then
    gnuplot "$build/bench_plot.gp" && echo "bench.sh: wrote docs/bench.md and docs/bench.png"
  else
    echo "bench.sh: wrote docs/bench.md; no gnuplot, so no chart" >&2
  fi
  cat docs/bench.md
else
  python3 scripts/bench_table.py "$json" --pinned "${pin[*]:-}"
fi
