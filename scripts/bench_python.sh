#!/usr/bin/env bash
# Times the Python module csvd on stacks of real and complex matrices (bench/stack_bench.py): on
# one thread beside a C++ loop of the library's batched call with threads = 1 (csvd_batch_loop,
# built here against the module's own build of the library) and beside numpy.linalg.svd, and on
# every core. NumPy runs on the system's LAPACK, and in a second run on OpenBLAS (the library
# path set to OpenBLAS's directory for that run alone, one OpenBLAS thread; the system's choice
# of BLAS is left as it is). The venv is set up as the Python tests set up theirs
# (tests/python/install.sh, which installs Debian's packages when missing). Writes
# build/python-bench/python_bench.md; the tracked docs/python_bench.md changes only with
# --update-docs. With --quick it prints one run on stacks a tenth as large: NumPy on the system's
# LAPACK, or with --openblas on OpenBLAS. --core C pins the one-thread runs to core C (else the
# idlest one).
#
#   scripts/bench_python.sh                    about 20 minutes; writes build/python-bench/python_bench.md
#   scripts/bench_python.sh --update-docs      the same into docs/python_bench.md
#   scripts/bench_python.sh --quick [--openblas]   prints only
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/python-bench
quick=0
openblas_only=0
core=()
report=$out/python_bench.md
usage() { sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2; }
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --openblas) openblas_only=1 ;;
    --update-docs) report=$root/docs/python_bench.md ;;
    --core) (($# > 1)) || usage; core=(--core "$2"); shift ;;
    *) usage ;;
  esac
  shift
done
((quick || !openblas_only)) || usage

# Debian's OpenBLAS (libopenblas0-pthread) keeps a LAPACK and a BLAS of its own here.
openblas=/usr/lib/$(gcc -print-multiarch)/openblas-pthread

bash "$root/tests/python/install.sh" "$root" "$out" >/dev/null
python=$out/venv/bin/python

# The C++ loop: the stack read from a file of complex128, complex64, float64 or float32 values,
# decomposed by svd_batch (its complex or its real form) with threads = 1 into arrays allocated
# once or into new ones; prints the time of the last of the given number of runs.
loop=$out/csvd_batch_loop
cat >"$out/csvd_batch_loop.cpp" <<'CPP'
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "svd/csvd.hpp"

// csvd_batch_loop FILE TYPE COUNT M N UV REPEAT FRESH [THREADS]: REPEAT batched calls on the
// stack of COUNT M-by-N matrices of TYPE (complex128, complex64, float64 or float32) in FILE, on
// THREADS threads (1 by default), with full U and V^H where UV is 1, else the values alone; the
// time of the last call is printed. With FRESH, each call's results go to arrays allocated
// (zeroed, by calloc, as numpy.zeros allocates) in the timed region and freed after it, as a
// call that returns new arrays must; otherwise into arrays allocated once.
template <class E, class T>
int Loop(char** argv, int argc) {
  const int count = std::atoi(argv[3]), m = std::atoi(argv[4]), n = std::atoi(argv[5]);
  const bool uv = std::atoi(argv[6]) != 0, fresh = std::atoi(argv[8]) != 0;
  const int repeat = std::atoi(argv[7]), threads = argc == 10 ? std::atoi(argv[9]) : 1;
  const int k = m < n ? m : n;
  const std::size_t na = std::size_t(count) * m * n, nu = uv ? std::size_t(count) * m * m : 0,
                    nv = uv ? std::size_t(count) * n * n : 0, ns = std::size_t(count) * k;
  std::vector<E> a(na);
  std::vector<csvd::Status> status(count);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f || std::fread(a.data(), sizeof a[0], a.size(), f) != a.size()) return 2;
  std::fclose(f);
  const auto allocate = [](std::size_t elements, std::size_t size) {
    return elements ? std::calloc(elements, size) : nullptr;
  };
  void *u = allocate(nu, sizeof(E)), *vh = allocate(nv, sizeof(E)), *s = allocate(ns, sizeof(T));
  double last = 0;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (fresh) {
      std::free(u), std::free(vh), std::free(s);
      u = allocate(nu, sizeof(E)), vh = allocate(nv, sizeof(E)), s = allocate(ns, sizeof(T));
    }
    const csvd::Status st = csvd::svd_batch<T>(
        csvd::Layout::RowMajor, uv ? csvd::Job::Full : csvd::Job::None, uv, m, n, count, a.data(),
        n, std::ptrdiff_t(m) * n, static_cast<T*>(s), k, static_cast<E*>(u), m,
        std::ptrdiff_t(m) * m, static_cast<E*>(vh), n, std::ptrdiff_t(n) * n, status.data(),
        threads);
    last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (st != csvd::Status::Ok) return 1;
  }
  std::printf("%.9f\n", last);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 9 && argc != 10) return 2;
  const char* type = argv[2];
  if (!std::strcmp(type, "complex128")) return Loop<std::complex<double>, double>(argv, argc);
  if (!std::strcmp(type, "complex64")) return Loop<std::complex<float>, float>(argv, argc);
  if (!std::strcmp(type, "float64")) return Loop<double, double>(argv, argc);
  if (!std::strcmp(type, "float32")) return Loop<float, float>(argv, argc);
  return 2;
}
CPP
g++ -std=c++17 -O2 -ffp-contract=off -pthread -I"$root" "$out/csvd_batch_loop.cpp" \
  "$out/build/cmake/svd/libcsvd.a" -o "$loop"

# NumPy is timed with the BLAS it loads; OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, set on some
# machines for older OpenBLAS builds, would hold a current one back: these commands alone run
# without them (each table names the libraries and the kernel it ran).
run=(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1)
bench=("$python" "$root/bench/stack_bench.py" --loop "$loop" "${core[@]}")
on_openblas=("${run[@]}" LD_LIBRARY_PATH="$openblas${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
if [[ ! -e $openblas/liblapack.so.3 ]]; then
  echo "bench_python.sh: no OpenBLAS in $openblas (Debian's libopenblas0-pthread); its run is left out" >&2
  on_openblas=()
fi
if ((quick)); then
  if ((openblas_only)); then
    ((${#on_openblas[@]})) || exit 1
    exec "${on_openblas[@]}" "${bench[@]}" --quick --rounds 3 --one-thread
  fi
  exec "${run[@]}" "${bench[@]}" --quick --rounds 3
fi

table=$("${run[@]}" "${bench[@]}")
openblas_table="(No OpenBLAS was found in $openblas: the run on it was left out.)"
if ((${#on_openblas[@]})); then
  openblas_table=$("${on_openblas[@]}" "${bench[@]}" --one-thread)
fi
cat >"$report" <<DOC
# The Python module on stacks of matrices

\`scripts/bench_python.sh\` times \`csvd.svd(a, threads=1)\` and \`csvd.svd(a)\` (every core) on
seeded stacks of float64, float32 and complex128 matrices, with full U and V and with the
singular values alone (\`compute_uv=False\`). Real stacks go through the library's real form
and give real results; complex ones the complex form.

On one thread, with the process pinned to one core, the module runs beside a C++ loop over the
same stack, the library's batched call \`csvd::svd_batch\` with threads = 1 in the stack's own
element type (built by the script against the module's own build of the library), once into
arrays allocated once (the routine's time alone) and once into new arrays for each call, as a
call that returns its results must have; and beside \`numpy.linalg.svd(a)\`, which runs one
LAPACK call per matrix (the gesdd driver of the stack's type) on that core. NumPy runs twice: in
the first run on the system's BLAS and LAPACK (here the reference ones), in the second on
OpenBLAS, as NumPy's own wheels bring it, with the library path set to OpenBLAS's directory for
that run alone and one OpenBLAS thread (each table's first line names the libraries that NumPy
loaded and OpenBLAS's kernel; the variables that pin OpenBLAS to an older kernel on some
machines are unset for both runs). The module and the C++ loop do not use BLAS: their columns
measure the same thing in both runs.

Each time of the module covers the whole call: the checks, the decompositions and the
allocation and filling of the results (u, s and vh in the input's type, as NumPy returns them;
the batched call writes its values into them directly, and nothing is converted afterwards). On
every core the module runs beside the C++ loop into new arrays, on one thread and on all of
them. The calls take turns, round after round (seven), and each figure is the median over the
rounds, each ratio the median of the rounds' ratios: the development machine is shared with
other work and its cores change speed, and a change falls on every call alike. What other work
ran shows in the load averages.

## NumPy on the system's LAPACK

$table

## NumPy on OpenBLAS

$openblas_table

## How to read the tables

"numpy / module" is the module's speed in units of NumPy's: at least 1 where \`csvd.svd\` is as
fast as \`numpy.linalg.svd\` or faster. The list under each one-thread table says where float64
stacks reach NumPy's speed at 2x2, 4x4 and 8x8, and beside it NumPy's speed in units of the
library's batched call alone ("numpy / library", below 1 where the library's time per matrix
alone exceeds NumPy's) and the module's own share ("module / library into new arrays").

Where the module is slower than NumPy, the two C++ columns tell whose time it is. The column
"module / C++ new arrays" is the module's own share: the whole Python call (argument checks,
result arrays, the chunks in which the stack is handed to the batched call so that Ctrl-C is
seen, and the GIL released and taken back around each) over the library's batched call into new
arrays; 1.00 means no cost beyond the library's. The rest is the library's time per matrix
("C++, arrays allocated once"), against which NumPy's LAPACK is compared: where that column alone
exceeds NumPy's time, no change to the module can reach NumPy's speed, and the library's
per-matrix cost decides. Between the two C++ columns lies the first touch of the new results'
pages, which every call that returns new arrays pays (NumPy's included). A call's fixed cost,
some 6 us on a one-matrix stack, is spread over 20000 matrices here and does not show.

The tall stacks with full U spend most of their time on their results: u alone holds
2000 x 100 x 100 elements, 160 MB in float64 and 320 MB in complex128, new for each call. The
module takes them from NumPy in huge pages, as numpy.empty does; the C++ loop takes them from
calloc in 4 KiB pages, and its timed call follows one that has just freed as much. On the
development machine (a virtual machine) the first touch of fresh huge pages costs anything from
some 30 ms to a second of system time per call for the same page faults, while the module's
user time is the C++ loop's: in these rows "module / C++ new arrays" measures the machine's
memory more than the module. Without U (values alone) the tall rows show the module's share as
the square ones do.

Every core runs the same per-matrix work as one thread, so what keeps the speed-up below the
number of cores lies outside the decompositions: other work on the machine (the load average
counts the cores it took), cores that run at different speeds, the start of the batched call's
threads for each chunk of the stack (about 0.5 ms at 15 threads; a stack of these sizes is one
chunk), and, with u and vh, the first touch of the fresh pages of the results. The module's
speed-up is the C++ call's within the spread of the runs.
DOC
cat "$report"
echo "bench_python.sh: wrote $report"
