#!/usr/bin/env bash
# Times the Python module csvd on stacks of complex128 matrices beside numpy.linalg.svd, on one
# thread and on every core (bench/stack_bench.py), in a venv set up as the Python tests set up
# theirs (tests/python/install.sh, which installs Debian's packages when missing). Writes
# docs/python_bench.md, or with --quick prints a run on stacks a tenth as large.
#
#   scripts/bench_python.sh           about half a minute; updates docs/python_bench.md
#   scripts/bench_python.sh --quick   prints only
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/python-bench
quick=0
case ${1:-} in
  "") ;;
  --quick) quick=1 ;;
  *) sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

bash "$root/tests/python/install.sh" "$root" "$out" >/dev/null
python=$out/venv/bin/python
if ((quick)); then
  exec "$python" "$root/bench/stack_bench.py" --quick --repeat 5
fi

table=$("$python" "$root/bench/stack_bench.py")
cat >"$root/docs/python_bench.md" <<DOC
# The Python module on stacks of matrices

\`scripts/bench_python.sh\` times \`csvd.svd(a, threads=1)\` and \`csvd.svd(a)\` (every core)
beside \`numpy.linalg.svd(a)\` on the same seeded stacks of complex128 matrices, full U and V.
Each time covers the whole call: the conversion of the complex128 input, the decompositions,
and the allocation and filling of the results (u and vh in clongdouble, twice NumPy's bytes).
NumPy runs one LAPACK call per matrix on one core. The three calls take turns, nine rounds, and
the table shows the best time of each: the development machine is shared with other work and
its cores change speed, and the best time is the least disturbed one. What other work ran shows
in the load averages beside the table.

$table
DOC
cat "$root/docs/python_bench.md"
