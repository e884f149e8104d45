#!/usr/bin/env bash
# Times the Python module csvd on stacks of complex128 matrices beside numpy.linalg.svd, on one
# thread and on every core (bench/stack_bench.py), in a venv set up as the Python tests set up
# theirs (tests/python/install.sh, which installs Debian's packages when missing). Writes
# build/python-bench/python_bench.md; the tracked docs/python_bench.md changes only with
# --update-docs. With --quick it prints a run on stacks a tenth as large.
#
#   scripts/bench_python.sh                 about a minute; writes build/python-bench/python_bench.md
#   scripts/bench_python.sh --update-docs   the same into docs/python_bench.md
#   scripts/bench_python.sh --quick         prints only
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/python-bench
quick=0
report=$out/python_bench.md
case ${1:-} in
  "") ;;
  --quick) quick=1 ;;
  --update-docs) report=$root/docs/python_bench.md ;;
  *) sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

bash "$root/tests/python/install.sh" "$root" "$out" >/dev/null
python=$out/venv/bin/python
if ((quick)); then
  exec "$python" "$root/bench/stack_bench.py" --quick --repeat 5
fi

table=$("$python" "$root/bench/stack_bench.py")
cat >"$report" <<DOC
# The Python module on stacks of matrices

\`scripts/bench_python.sh\` times \`csvd.svd(a, threads=1)\` and \`csvd.svd(a)\` (every core)
beside \`numpy.linalg.svd(a)\` on the same seeded stacks of complex128 matrices, with full U and V
and with the singular values alone (\`compute_uv=False\`). Each time covers the whole call: the
conversion of the complex128 input, the decompositions, and the allocation and filling of the
results (u and vh in clongdouble, twice NumPy's bytes).
NumPy runs one LAPACK call per matrix on one core. The three calls take turns, nine rounds, and
the table shows the best time of each: the development machine is shared with other work and
its cores change speed, and the best time is the least disturbed one. What other work ran shows
in the load averages beside the table.

$table

Every core runs the same per-matrix work as one thread, so what keeps the speed-up below the
number of cores lies outside the decompositions: other work on the machine (the load average
counts the cores it took), cores that run slower when all of them are busy, and, with u and vh,
the first touch of the fresh pages of the results (100 MB at 100,000 4x4), which the system
zeroes page by page. The singular values alone show the decompositions' own scaling. The
routine runs as this branch builds it; its single-thread speed is the C++ library's (see
[bench.md](bench.md)).
DOC
cat "$report"
echo "bench_python.sh: wrote $report"
