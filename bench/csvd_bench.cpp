// Time per call of CSVD beside reference LAPACK and, when available, Eigen's fixed-size
// JacobiSVD, on the same seeded dense matrices. Every timed call starts from a fresh copy of its
// input, and the copy is inside the timing for every solver. Names read SOLVER/MODE/MxN, MODE
// being "vectors" (full U and V) or "values" (singular values only).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <climits>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "accuracy.h"  // Rng
#include "bench.h"
#include "lapack.h"
#include "svd/csvd.h"

namespace {

using bench::kPool;
using bench::Pool;
using cd = std::complex<double>;
using cf = std::complex<float>;

// The pool is converted to CSVD's own Complex arrays before the loop, so the timing holds only the
// copy and the decomposition.
void Csvd(benchmark::State& state, int m, int n, bool vectors) {
  // The struct wraps the two-dimensional array because a plain array cannot be an element of a
  // std::vector.
  struct Input {
    Complex a[maxA][maxA];
  };
  std::vector<Input> pool(kPool);
  const auto src = Pool(m, n);
  for (int k = 0; k < kPool; ++k)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        // Pool is column-major: in a 5x4 matrix the element (2, 3) lies at 2 + 3 * 5 = 17.
        const cd x = src[static_cast<std::size_t>(k)][static_cast<std::size_t>(i + j * m)];
        pool[static_cast<std::size_t>(k)].a[i][j] = Complex(x.real(), x.imag());
      }
  Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
  // Counts of 0 ask for the singular values alone, m and n for the full square U and V.
  const int nu = vectors ? m : 0, nv = vectors ? n : 0;
  int k = 0;
  for (auto _ : state) {
    const Input& in = pool[static_cast<std::size_t>(k)];
    k = (k + 1) % kPool;
    // Only the m-by-n part is copied, so a small shape does not pay for the whole maxA-by-maxA
    // array.
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = in.a[i][j];
    const bool ok = CSVD(a, m, n, 0, nu, nv, s, u, v);
    // These two keep the result and the written arrays observable, so the compiler cannot discard
    // the work being timed.
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
    // SkipWithError marks the run as failed but does not leave the loop, hence the break.
    if (!ok) {
      state.SkipWithError("CSVD returned false");
      break;
    }
  }
}

// The LAPACK drivers, in double (T = double) or single precision.
template <typename T>
struct Lapack;

template <>
struct Lapack<double> {
  static void Gesvd(const char* job, const int* m, const int* n, cd* a, double* s, cd* u,
                    const int* ldu, cd* vt, const int* ldvt, cd* work, const int* lwork,
                    double* rwork, int* info) {
    // job serves as both jobu and jobvt, m is also the leading dimension of a, and the trailing
    // ones are the hidden Fortran lengths of the two strings.
    zgesvd_(job, job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, rwork, info, 1, 1);
  }
  static void Gesdd(const char* job, const int* m, const int* n, cd* a, double* s, cd* u,
                    const int* ldu, cd* vt, const int* ldvt, cd* work, const int* lwork,
                    double* rwork, int* iwork, int* info) {
    // gesdd has a single job for U and V^H, so one hidden length, and takes an integer workspace
    // as well.
    zgesdd_(job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, rwork, iwork, info, 1);
  }
};

template <>
struct Lapack<float> {
  static void Gesvd(const char* job, const int* m, const int* n, cf* a, float* s, cf* u,
                    const int* ldu, cf* vt, const int* ldvt, cf* work, const int* lwork,
                    float* rwork, int* info) {
    cgesvd_(job, job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, rwork, info, 1, 1);
  }
  static void Gesdd(const char* job, const int* m, const int* n, cf* a, float* s, cf* u,
                    const int* ldu, cf* vt, const int* ldvt, cf* work, const int* lwork,
                    float* rwork, int* iwork, int* info) {
    cgesdd_(job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, rwork, iwork, info, 1);
  }
};

// gesvd with jobu = jobvt = 'A' or 'N', or gesdd with jobz = 'A' or 'N'; the optimal workspace
// is queried once, before the timing.
template <typename T, bool kDivideAndConquer>
void LapackSvd(benchmark::State& state, int m, int n, bool vectors) {
  using C = std::complex<T>;
  using L = Lapack<T>;
  std::vector<std::vector<C>> pool;
  // Building each vector from iterators converts element by element, rounding to single precision
  // when T is float.
  for (const auto& a : Pool(m, n)) pool.emplace_back(a.begin(), a.end());
  const char* job = vectors ? "A" : "N";
  // LAPACK requires leading dimensions of at least 1 even for job 'N', where it does not reference
  // u and vt.
  const int ldu = vectors ? m : 1, ldvt = vectors ? n : 1;
  std::vector<C> a(static_cast<std::size_t>(m * n)), u(static_cast<std::size_t>(ldu * ldu)),
      vt(static_cast<std::size_t>(ldvt * ldvt));
  // n values suffice because no shape in kShapes has fewer rows than columns.
  std::vector<T> s(static_cast<std::size_t>(n));
  std::vector<T> rwork(
      static_cast<std::size_t>(kDivideAndConquer ? lapack::GesddRworkSize(m, n, vectors) : 5 * n));
  // gesdd needs 8 * min(m, n) integers, which is 8 * n for these shapes; gesvd takes none.
  std::vector<int> iwork(static_cast<std::size_t>(8 * n));
  C query;
  // With lwork = -1 the driver decomposes nothing and only writes the best workspace size into the
  // real part of query.
  int lwork = -1, info = 0;
  a = pool[0];
  if (kDivideAndConquer)
    L::Gesdd(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, &query, &lwork,
             rwork.data(), iwork.data(), &info);
  else
    L::Gesvd(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, &query, &lwork,
             rwork.data(), &info);
  lwork = static_cast<int>(query.real());
  std::vector<C> work(static_cast<std::size_t>(lwork));
  int k = 0;
  for (auto _ : state) {
    // Both vectors hold m * n elements, so the assignment reuses a's storage and no allocation
    // enters the timing.
    a = pool[static_cast<std::size_t>(k)];
    k = (k + 1) % kPool;
    if (kDivideAndConquer)
      L::Gesdd(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, work.data(),
               &lwork, rwork.data(), iwork.data(), &info);
    else
      L::Gesvd(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, work.data(),
               &lwork, rwork.data(), &info);
    benchmark::DoNotOptimize(info);
    benchmark::ClobberMemory();
    // A positive info means that the iteration did not converge (or, for gesdd, that its update
    // failed), a negative one that an argument was invalid.
    if (info != 0) {
      state.SkipWithError("LAPACK reported info != 0");
      break;
    }
  }
}

void RegisterShape(int m, int n) {
  for (const bool vectors : {true, false}) {
    const auto add = [&](const char* solver, void (*fn)(benchmark::State&, int, int, bool)) {
      // The lambda captures by value because it runs from main, after this function and its locals
      // are gone.
      benchmark::RegisterBenchmark(bench::Name(solver, vectors, m, n).c_str(),
                                   [=](benchmark::State& s) { fn(s, m, n, vectors); });
    };
    add("CSVD", Csvd);
    add("zgesvd", LapackSvd<double, false>);
    add("cgesvd", LapackSvd<float, false>);
    add("zgesdd", LapackSvd<double, true>);
    add("cgesdd", LapackSvd<float, true>);
  }
}

// The file that holds the zgesvd_ this process calls, its links resolved: the LAPACK the
// system's alternatives chose (reference LAPACK's liblapack.so.3.x, OpenBLAS's libopenblas...).
std::string LoadedLapack() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&zgesvd_), &info) == 0 || info.dli_fname == nullptr)
    return "unknown";
  char path[PATH_MAX];
  // If the links cannot be resolved, the name the loader recorded is returned. Either way the
  // std::string copies the text before path goes out of scope.
  return realpath(info.dli_fname, path) != nullptr ? path : info.dli_fname;
}

}  // namespace

int main(int argc, char** argv) {
  // The context is printed ahead of the results, so it must be added before the benchmarks run.
  benchmark::AddCustomContext("lapack", LoadedLapack());
  for (const auto& shape : bench::kShapes) RegisterShape(shape[0], shape[1]);
#ifdef CSVD_BENCH_EIGEN
  bench::RegisterJacobiDouble();
  bench::RegisterJacobiFloat();
  benchmark::AddCustomContext("eigen", "JacobiSVD, fixed size");
#else
  benchmark::AddCustomContext("eigen", "not found: JacobiSVD not timed");
#endif
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever remains is a mistyped
  // option and ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
