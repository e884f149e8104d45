#!/usr/bin/env bash
# Builds and runs csvd_bench: CSVD beside LAPACK's zgesvd, cgesvd, zgesdd, cgesdd and Eigen's
# fixed-size JacobiSVD. Repetitions are interleaved in random order and the run is pinned to one
# core where taskset works. Writes the table of medians to bench.md and the chart to bench.png
# in the build directory; the tracked docs/bench.md and docs/bench.png change only with
# --update-docs. With --quick, --filter or --print it prints the table only.
#
#   scripts/bench.sh                   full run, two to three minutes after the first build
#   scripts/bench.sh --quick           fewer and shorter repetitions: rough ratios, for a glance
#   scripts/bench.sh --filter REGEX    only benchmarks whose name matches, e.g. '^(CSVD|cgesvd)/'
#   scripts/bench.sh --update-docs     full run into docs/bench.md and docs/bench.png
#   scripts/bench.sh --install         first install what is missing (apt-get, as root)
#
# The first run configures and builds the bench preset (with Google Benchmark and LAPACK), which
# takes longer than the timing itself. Needs python3; Eigen (libeigen3-dev) and gnuplot
# (gnuplot-nox) are optional: without them JacobiSVD is not timed and no chart is drawn.
# CSVD_BENCH_BUILD overrides the build directory (default build/bench, the "bench" preset);
# CSVD_BENCH_CPU the core to pin to (default: the last one this shell may use).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CSVD_BENCH_BUILD:-$root/build/bench}
reps=20
min_time=0.04
filter=
table=1  # 0: print the table only
quick=0
install=0
out=$build
while (($#)); do
  case $1 in
    --quick) reps=5 min_time=0.02 table=0 quick=1 ;;
    --repetitions) reps=$2; shift ;;
    --min-time) min_time=$2; shift ;;
    --filter) filter=$2 table=0; shift ;;
    --print) table=0 ;;
    --update-docs) out=$root/docs ;;
    --install) install=1 ;;
    *) sed -n '2,19s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
  shift
done
# A printed-only run does not write the tracked report: say so rather than ignore the request.
if [[ $out == "$root/docs" ]] && ((table == 0)); then
  echo "bench.sh: --update-docs writes the full run only, not with --quick, --filter or --print" >&2
  exit 2
fi

# python3 (the table), Eigen (an optional peer) and gnuplot (the chart) are Debian packages;
# they are installed only when asked.
need=()
command -v python3 >/dev/null || need+=(python3)
[[ -f /usr/share/eigen3/cmake/Eigen3Config.cmake ]] || need+=(libeigen3-dev)
((table == 0)) || command -v gnuplot >/dev/null || need+=(gnuplot-nox)
if ((${#need[@]})); then
  if ((install)); then
    echo "bench.sh: installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "bench.sh: missing ${need[*]}; install with 'apt-get install ${need[*]}' (as root) or" \
      "run with --install" >&2
    command -v python3 >/dev/null || exit 1
    echo "bench.sh: going on without ${need[*]}" >&2
  fi
fi

cd "$root"
[[ -f $build/CMakeCache.txt ]] ||
  echo "bench.sh: first run: configuring and building the bench preset in ${build#"$root"/}" >&2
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
[[ -s $json ]] || { echo "bench.sh: no benchmark ran (see ${build#"$root"/}/bench.log)" >&2; exit 1; }

if ((table)); then
  python3 scripts/bench_table.py "$json" --pinned "${pin[*]:-}" --markdown "$out/bench.md" \
    --plot "$build/bench_plot" --chart "$out/bench.png"
  if command -v gnuplot >/dev/null; then
    gnuplot "$build/bench_plot.gp" &&
      echo "bench.sh: wrote ${out#"$root"/}/bench.md and ${out#"$root"/}/bench.png"
  else
    echo "bench.sh: wrote ${out#"$root"/}/bench.md; no gnuplot, so no chart" >&2
  fi
  cat "$out/bench.md"
else
  python3 scripts/bench_table.py "$json" --pinned "${pin[*]:-}"
fi
if ((quick)); then
  echo "bench.sh: a quick run's ratios are rough: they move by up to 40 % from run to run." \
    "The full run (no --quick) repeats each timing 20 times: quote that one." >&2
fi
