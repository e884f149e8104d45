// Real matrices: csvd::svd<double> on real arrays beside the complex form on the same values
// (imaginary parts +0), LAPACK's dgesvd and sgesvd, and, when available, Eigen's JacobiSVD on
// real matrices (fixed size at 2x2 and 3x3, dynamic at every shape). The seeded inputs are the
// real parts of csvd_bench's; every timed call starts from a fresh copy of its input, inside the
// timing. Names read SOLVER/MODE/MxN, MODE "vectors" (full U and V^H) or "values".
#include <benchmark/benchmark.h>

#include <complex>
#include <string>
#include <vector>

#include "accuracy.h"  // Rng
#include "bench.h"
#include "svd/csvd.hpp"

#ifdef CSVD_BENCH_EIGEN
#include <Eigen/SVD>
#endif

extern "C" {
// Fortran passes every argument by pointer; the two unnamed sizes at the end are the hidden
// lengths of jobu and jobvt. Unlike the complex drivers, the real ones take no rwork.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, std::size_t, std::size_t);
void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
             const int* lda, float* s, float* u, const int* ldu, float* vt, const int* ldvt,
             float* work, const int* lwork, int* info, std::size_t, std::size_t);
}

namespace {

using bench::kPool;

// The real parts of the pool, column-major, in T.
template <class T>
std::vector<std::vector<T>> RealPool(int m, int n) {
  std::vector<std::vector<T>> pool;
  for (const auto& a : bench::Pool(m, n)) {
    std::vector<T> x;
    // The order stays column-major; for T = float each value is rounded here, before any timing.
    for (const auto& z : a) x.push_back(static_cast<T>(z.real()));
    pool.push_back(x);
  }
  return pool;
}

// csvd::svd on the real array (E = T) or on complex values with imaginary parts +0.
template <class E>
void Csvd(benchmark::State& state, int m, int n, bool vectors) {
  std::vector<std::vector<E>> pool;
  // A complex E is constructed from one double, which sets its imaginary part to +0; for E =
  // double the values pass through unchanged.
  for (const auto& a : RealPool<double>(m, n)) pool.emplace_back(a.begin(), a.end());
  // u and vh have their full size even in the values mode, so the call below is the same for both
  // modes.
  std::vector<E> a(static_cast<std::size_t>(m * n)), u(static_cast<std::size_t>(m * m)),
      vh(static_cast<std::size_t>(n * n));
  // There are min(m, n) singular values, and here m may be the smaller: a 2x5 matrix has 2.
  std::vector<double> s(static_cast<std::size_t>(m < n ? m : n));
  const csvd::Job job = vectors ? csvd::Job::Full : csvd::Job::None;
  int k = 0;
  for (auto _ : state) {
    a = pool[static_cast<std::size_t>(k)];
    k = (k + 1) % kPool;
    // In column-major order the leading dimension is the number of rows: m for a and u, n for vh.
    const csvd::Status status = csvd::svd(csvd::Layout::ColMajor, job, job, m, n, a.data(), m,
                                          s.data(), u.data(), m, vh.data(), n);
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
    if (status != csvd::Status::Ok) {
      state.SkipWithError("csvd::svd failed");
      break;
    }
  }
}

template <class T>
void Gesvd(const char* job, const int* m, const int* n, T* a, T* s, T* u, const int* ldu, T* vt,
           const int* ldvt, T* work, const int* lwork, int* info) {
  // if constexpr drops the branch not taken when the template is instantiated; with a plain if,
  // the double pointers would also have to match sgesvd_ and would not compile.
  if constexpr (std::is_same<T, double>::value)
    dgesvd_(job, job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, info, 1, 1);
  else
    sgesvd_(job, job, m, n, a, m, s, u, ldu, vt, ldvt, work, lwork, info, 1, 1);
}

template <class T>
void Lapack(benchmark::State& state, int m, int n, bool vectors) {
  const auto pool = RealPool<T>(m, n);
  const char* job = vectors ? "A" : "N";
  // With job 'N' u and vt are not referenced, but their leading dimensions must still be at least
  // 1.
  const int ldu = vectors ? m : 1, ldvt = vectors ? n : 1;
  // s has room for n values, enough for every shape: LAPACK fills the first min(m, n), so 2 of 5
  // for a 2x5 matrix.
  std::vector<T> a = pool[0], u(static_cast<std::size_t>(ldu * ldu)),
                 vt(static_cast<std::size_t>(ldvt * ldvt)), s(static_cast<std::size_t>(n));
  T query;
  // The first call, with lwork = -1, is a query that leaves the best workspace size in query; the
  // timed calls then share one allocation of that size.
  int lwork = -1, info = 0;
  Gesvd<T>(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, &query, &lwork,
           &info);
  lwork = static_cast<int>(query);
  std::vector<T> work(static_cast<std::size_t>(lwork));
  int k = 0;
  for (auto _ : state) {
    a = pool[static_cast<std::size_t>(k)];
    k = (k + 1) % kPool;
    Gesvd<T>(job, &m, &n, a.data(), s.data(), u.data(), &ldu, vt.data(), &ldvt, work.data(), &lwork,
             &info);
    benchmark::DoNotOptimize(info);
    benchmark::ClobberMemory();
  }
}

#ifdef CSVD_BENCH_EIGEN
template <class Mat>
void Jacobi(benchmark::State& state, int m, int n, bool vectors) {
  // Fixed-size matrices such as Matrix2d may need stricter alignment for vector instructions,
  // which Eigen's allocator provides.
  std::vector<Mat, Eigen::aligned_allocator<Mat>> pool;
  for (const auto& src : RealPool<double>(m, n)) {
    // A dynamic Mat takes its size from m and n; a fixed-size one must already have that shape,
    // which RegisterShape ensures.
    Mat a(m, n);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) a(i, j) = src[static_cast<std::size_t>(i + j * m)];
    pool.push_back(a);
  }
  const unsigned options = vectors ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0;
  int k = 0;
  for (auto _ : state) {
    // For MatrixXd this copy also allocates, inside the timing; the fixed-size types keep their
    // elements in the object.
    Mat a = pool[static_cast<std::size_t>(k)];
    k = (k + 1) % kPool;
    benchmark::DoNotOptimize(a.data());
    // The constructor does the whole decomposition; options = 0 gives singular values only.
    Eigen::JacobiSVD<Mat> svd(a, options);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
}
#endif

void RegisterShape(int m, int n) {
  for (const bool vectors : {true, false}) {
    const auto add = [&](const char* solver, void (*fn)(benchmark::State&, int, int, bool)) {
      // m, n, vectors and fn are captured by value, since the benchmark runs only after this
      // function has returned.
      benchmark::RegisterBenchmark(bench::Name(solver, vectors, m, n).c_str(),
                                   [=](benchmark::State& s) { fn(s, m, n, vectors); });
    };
    add("csvd-real", Csvd<double>);
    add("csvd-complex", Csvd<std::complex<double>>);
    add("dgesvd", Lapack<double>);
    add("sgesvd", Lapack<float>);
#ifdef CSVD_BENCH_EIGEN
    add("JacobiSVD<MatrixXd>", Jacobi<Eigen::MatrixXd>);
    // The fixed-size types are compiled for one shape each, so they are registered only where m
    // and n match it.
    if (m == 2 && n == 2) add("JacobiSVD<Matrix2d>", Jacobi<Eigen::Matrix2d>);
    if (m == 3 && n == 3) add("JacobiSVD<Matrix3d>", Jacobi<Eigen::Matrix3d>);
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Every pair is registered, wide shapes as well as tall ones, so both 2x5 and 5x2 are timed.
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= maxA; ++n) RegisterShape(m, n);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
