#!/usr/bin/env bash
# Times the Python module csvd on stacks of complex128 matrices (bench/stack_bench.py): on one
# thread beside a C++ loop of the library's batched call with threads = 1 (csvd_batch_loop,
# built here against the module's own build of the library) and beside numpy.linalg.svd, and on
# every core. The venv is set up as the Python tests set up theirs (tests/python/install.sh,
# which installs Debian's packages when missing). Writes build/python-bench/python_bench.md;
# the tracked docs/python_bench.md changes only with --update-docs. With --quick it prints a run
# on stacks a tenth as large.
#
#   scripts/bench_python.sh                 about two minutes; writes build/python-bench/python_bench.md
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
  *) sed -n '2,13s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

bash "$root/tests/python/install.sh" "$root" "$out" >/dev/null
python=$out/venv/bin/python

# The C++ loop: the stack read from a file of complex128 values, decomposed by svd_batch with
# threads = 1 into arrays allocated once; prints the best of the given number of runs.
loop=$out/csvd_batch_loop
cat >"$out/csvd_batch_loop.cpp" <<'CPP'
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "svd/csvd.hpp"

using Z = std::complex<double>;

// csvd_batch_loop FILE COUNT M N UV REPEAT FRESH [THREADS]: the best time of REPEAT batched
// calls on the stack in FILE, on THREADS threads (1 by default); with FRESH, each call's results
// go to arrays allocated (zeroed, by calloc, as numpy.zeros allocates) in the timed region and
// freed after it, as a call that returns new arrays must; otherwise into arrays allocated once.
int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) return 2;
  const int count = std::atoi(argv[2]), m = std::atoi(argv[3]), n = std::atoi(argv[4]);
  const bool uv = std::atoi(argv[5]) != 0, fresh = std::atoi(argv[7]) != 0;
  const int repeat = std::atoi(argv[6]), threads = argc == 9 ? std::atoi(argv[8]) : 1;
  const std::size_t na = std::size_t(count) * m * n, nu = uv ? std::size_t(count) * m * m : 0,
                    nv = uv ? std::size_t(count) * n * n : 0, ns = std::size_t(count) * n;
  std::vector<Z> a(na);
  std::vector<csvd::Status> status(count);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f || std::fread(a.data(), sizeof a[0], a.size(), f) != a.size()) return 2;
  std::fclose(f);
  const auto allocate = [](std::size_t elements, std::size_t size) {
    return elements ? std::calloc(elements, size) : nullptr;
  };
  void *u = allocate(nu, sizeof(Z)), *vh = allocate(nv, sizeof(Z)), *s = allocate(ns, 8);
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (fresh) {
      std::free(u), std::free(vh), std::free(s);
      u = allocate(nu, sizeof(Z)), vh = allocate(nv, sizeof(Z)), s = allocate(ns, 8);
    }
    const csvd::Status st = csvd::svd_batch<double>(
        csvd::Layout::RowMajor, uv ? csvd::Job::Full : csvd::Job::None, uv, m, n, count, a.data(),
        n, m * n, static_cast<double*>(s), n, static_cast<Z*>(u), m, m * m, static_cast<Z*>(vh), n,
        n * n, status.data(), threads);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (st != csvd::Status::Ok) return 1;
    if (t < best) best = t;
  }
  std::printf("%.9f\n", best);
  return 0;
}
CPP
g++ -std=c++17 -O2 -ffp-contract=off -pthread -I"$root" "$out/csvd_batch_loop.cpp" \
  "$out/build/cmake/svd/libcsvd.a" -o "$loop"

# NumPy is timed with the BLAS it loads; OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, set on some
# machines for older OpenBLAS builds, would hold a current one back: this command alone runs
# without them (the table names the library and kernel it ran).
run=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 "$python"
  "$root/bench/stack_bench.py" --loop "$loop")
if ((quick)); then
  exec "${run[@]}" --quick --repeat 3
fi

table=$("${run[@]}")
cat >"$report" <<DOC
# The Python module on stacks of matrices

\`scripts/bench_python.sh\` times \`csvd.svd(a, threads=1)\` and \`csvd.svd(a)\` (every core) on
seeded stacks of complex128 matrices, with full U and V and with the singular values alone
(\`compute_uv=False\`). On one thread, with the process pinned to the core that other work left
most idle, it runs beside a C++ loop over the same stack, the library's batched call
\`csvd::svd_batch<double>\` with threads = 1 (built by the script against the module's own build
of the library), once into arrays allocated once (the routine's time alone) and once into new
arrays for each call, as a call that returns its results must have; and beside
\`numpy.linalg.svd(a)\`, which runs one LAPACK call per matrix on one core (NumPy here loads the
reference BLAS and LAPACK, single-threaded; the OpenBLAS variables are unset for the run all the
same). Each time of the module covers the whole call: the decompositions and the allocation and
filling of the results (complex128 u and vh and float64 s, as NumPy returns them; the batched
call rounds the routine's values into them once, and nothing is converted afterwards). On every
core the module runs beside the C++ loop into new arrays on one thread and on all of them. The
calls take turns, seven rounds, and the tables show the best time of each: the development
machine is shared with other work and its cores change speed, and the best time is the least
disturbed one. What other work ran shows in the load averages.

$table

On one thread the column "module / C++ new arrays" compares like with like: both return new
results (the module's from \`numpy.empty\`, in huge pages from 4 MiB on, the C++ loop's from
calloc, in 4 KiB pages). Beside the loop into arrays allocated once the module adds the first
touch of its new results, which weighs most at 2x2, where the decomposition is shortest.

Every core runs the same per-matrix work as one thread, so what keeps the speed-up below the
number of cores lies outside the decompositions: other work on the machine (the load average
counts the cores it took), cores that run at different speeds, the start of the batched call's
threads for each chunk of the stack (about 0.5 ms at 15 threads; a stack of these sizes is one
chunk), and, with u and vh, the first touch of the fresh pages of the results. The module's
speed-up is the C++ call's within the spread of the runs.
DOC
cat "$report"
echo "bench_python.sh: wrote $report"
