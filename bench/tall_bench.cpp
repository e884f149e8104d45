// Time per call on tall matrices (many rows, at most 8 columns) and on a wide one, beside LAPACK,
// and the latency of the dependent sums that bound the routine on long columns.
//
// Names read SOLVER/MODE/DATA/MxN: MODE "thin" (the first min(m, n) columns of U and rows of
// V^H; LAPACK jobu = jobvt = 'S') or "values" (singular values only; 'N'); DATA "complex" (both
// parts uniform in [-1, 1)) or "real" (imaginary parts zero, through the complex interface, and
// for dgesvd and sgesvd the same values as real arrays). Solvers:
//   csvd::svd   csvd::svd<double>, column-major std::complex<double> in and out, as LAPACK's
//               arguments lie; the input is not modified, so no copy is made for it.
//   CSVD        the routine on its own arrays (m rows of maxA elements), tall shapes only; the
//               conversion of the input into them is inside the timing.
//   zgesvd, cgesvd, dgesvd, sgesvd   the LAPACK drivers in whatever library the process loads;
//               the copy of the input (which they overwrite) is inside the timing.
//   copy        that copy alone, for the complex double input.
// Names link/WHAT time one link of a chain of dependent operations (nanoseconds per link):
//   link/float_sum    z = float(ext(z) + ext(x[i])): the column norm's running sum
//   link/ext_sum      q = q + x[i] in extended precision: one part of an inner product's sum
// Names row/WHAT/ROWS time a loop down a column of ROWS rows (4,096, 131,072 and 1,048,576:
// the core's cache, the shared cache, memory), in nanoseconds per row:
//   row/norm          the column norm's loop over a long column, per row
//   row/inner         one reflection's inner product over a long column, per row
//   row/update        one reflection's update of a long column, per row
//   row/inner_prefetch, row/update_prefetch   the same with the row 32 rows on prefetched
//   row/inner_pair    the inner products of two columns in one pass, per row and column
//   row/reflect_row   a row step's reflection of rows of two elements, per row
//   row/touch         allocating and first writing 256 bytes per row (a working copy's row)
//   row/touch_huge    the same in memory for which huge pages were asked
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "accuracy.h"  // Rng
#include "lapack.h"
#include "svd/csvd.h"
#include "svd/csvd.hpp"

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
void sgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, float* a,
             const int* lda, float* s, float* u, const int* ldu, float* vt, const int* ldvt,
             float* work, const int* lwork, int* info, std::size_t jobu_len, std::size_t jobvt_len);
}

namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;
using Size = std::size_t;

constexpr int kShapes[][2] = {{1000, 3}, {100000, 3}, {100000, 8}, {1000000, 3}, {3, 100000}};

// Matrices per shape, taken in turn: 8 for the smallest, 2 beyond a million elements.
int PoolSize(int m, int n) { return Size(m) * Size(n) <= 10000 ? 8 : 2; }

// Seeded m-by-n matrices, column-major, parts uniform in [-1, 1) (real: imaginary parts zero).
std::vector<std::vector<cd>> Pool(int m, int n, bool real) {
  accuracy::Rng rng(0x7a11u + static_cast<unsigned>(m * 16 + n));
  std::vector<std::vector<cd>> pool(static_cast<Size>(PoolSize(m, n)),
                                    std::vector<cd>(Size(m) * Size(n)));
  for (auto& a : pool)
    for (auto& x : a) {
      const double re = rng.Uniform();
      x = cd(re, real ? 0.0 : rng.Uniform());
    }
  return pool;
}

std::string Name(const char* solver, bool thin, bool real, int m, int n) {
  return std::string(solver) + (thin ? "/thin/" : "/values/") + (real ? "real/" : "complex/") +
         std::to_string(m) + "x" + std::to_string(n);
}

void Fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

void CsvdSvd(benchmark::State& state, int m, int n, bool thin, bool real) {
  const auto pool = Pool(m, n, real);
  const int k = m < n ? m : n;
  std::vector<cd> u(thin ? Size(m) * Size(k) : 0), vh(thin ? Size(k) * Size(n) : 0);
  std::vector<double> s(static_cast<Size>(k));
  const csvd::Job job = thin ? csvd::Job::Thin : csvd::Job::None;
  Size next = 0;
  for (auto _ : state) {
    const auto& a = pool[next];
    next = (next + 1) % pool.size();
    const csvd::Status st =
        csvd::svd<double>(csvd::Layout::ColMajor, job, job, m, n, a.data(), m, s.data(),
                          thin ? u.data() : nullptr, m, thin ? vh.data() : nullptr, k);
    benchmark::DoNotOptimize(st);
    benchmark::ClobberMemory();
    if (st != csvd::Status::Ok) return Fail(state, csvd::to_string(st));
  }
}

void CsvdFixed(benchmark::State& state, int m, int n, bool thin, bool real) {
  const auto pool = Pool(m, n, real);
  std::unique_ptr<Complex[][maxA]> a(new Complex[m][maxA]), u(new Complex[m][maxA]);
  Complex v[maxA][maxA];
  float s[maxA];
  const int nu = thin ? n : 0, nv = thin ? n : 0;
  Size next = 0;
  for (auto _ : state) {
    const auto& in = pool[next];
    next = (next + 1) % pool.size();
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        const cd x = in[Size(i) + Size(j) * Size(m)];
        a[i][j] = Complex(x.real(), x.imag());
      }
    const bool ok = CSVD(a.get(), m, n, 0, nu, nv, s, u.get(), v);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
    if (!ok) return Fail(state, "CSVD returned false");
  }
}

// The complex drivers, in double (T = double) or single precision, and the real ones (C = T).
void Gesvd(const char* job, int m, int n, cd* a, double* s, cd* u, int ldu, cd* vt, int ldvt,
           cd* work, int lwork, double* rwork, int* info) {
  zgesvd_(job, job, &m, &n, a, &m, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, info, 1, 1);
}
void Gesvd(const char* job, int m, int n, cf* a, float* s, cf* u, int ldu, cf* vt, int ldvt,
           cf* work, int lwork, float* rwork, int* info) {
  cgesvd_(job, job, &m, &n, a, &m, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, info, 1, 1);
}
void Gesvd(const char* job, int m, int n, double* a, double* s, double* u, int ldu, double* vt,
           int ldvt, double* work, int lwork, double*, int* info) {
  dgesvd_(job, job, &m, &n, a, &m, s, u, &ldu, vt, &ldvt, work, &lwork, info, 1, 1);
}
void Gesvd(const char* job, int m, int n, float* a, float* s, float* u, int ldu, float* vt,
           int ldvt, float* work, int lwork, float*, int* info) {
  sgesvd_(job, job, &m, &n, a, &m, s, u, &ldu, vt, &ldvt, work, &lwork, info, 1, 1);
}

template <class C>
C From(const cd& x) {
  if constexpr (std::is_same_v<C, cd> || std::is_same_v<C, cf>)
    return C(static_cast<typename C::value_type>(x.real()),
             static_cast<typename C::value_type>(x.imag()));
  else
    return static_cast<C>(x.real());
}

// gesvd with jobu = jobvt = 'S' or 'N'; the optimal workspace is queried once, before the
// timing. T is the real type, C the element (complex, or T itself for the real drivers).
template <class T, class C>
void LapackSvd(benchmark::State& state, int m, int n, bool thin, bool real) {
  std::vector<std::vector<C>> pool;
  for (const auto& a : Pool(m, n, real)) {
    pool.emplace_back(a.size());
    for (Size i = 0; i < a.size(); ++i) pool.back()[i] = From<C>(a[i]);
  }
  const int k = m < n ? m : n;
  const char* job = thin ? "S" : "N";
  const int ldu = thin ? m : 1, ldvt = thin ? k : 1;
  std::vector<C> a(pool[0].size()), u(thin ? Size(m) * Size(k) : 1),
      vt(thin ? Size(k) * Size(n) : 1);
  std::vector<T> s(static_cast<Size>(k)), rwork(static_cast<Size>(5 * k));
  C query{};
  int info = 0;
  a = pool[0];
  Gesvd(job, m, n, a.data(), s.data(), u.data(), ldu, vt.data(), ldvt, &query, -1, rwork.data(),
        &info);
  const int lwork = static_cast<int>(std::real(query));
  std::vector<C> work(static_cast<Size>(lwork));
  Size next = 0;
  for (auto _ : state) {
    std::memcpy(a.data(), pool[next].data(), a.size() * sizeof(C));
    next = (next + 1) % pool.size();
    Gesvd(job, m, n, a.data(), s.data(), u.data(), ldu, vt.data(), ldvt, work.data(), lwork,
          rwork.data(), &info);
    benchmark::DoNotOptimize(info);
    benchmark::ClobberMemory();
    if (info != 0) return Fail(state, "LAPACK reported info != 0");
  }
}

void Copy(benchmark::State& state, int m, int n, bool, bool real) {
  const auto pool = Pool(m, n, real);
  std::vector<cd> a(pool[0].size());
  Size next = 0;
  for (auto _ : state) {
    std::memcpy(a.data(), pool[next].data(), a.size() * sizeof(cd));
    next = (next + 1) % pool.size();
    benchmark::ClobberMemory();
  }
}

void RegisterShape(int m, int n) {
  for (const bool real : {false, true})
    for (const bool thin : {true, false}) {
      const auto add = [&](const char* solver,
                           void (*fn)(benchmark::State&, int, int, bool, bool)) {
        benchmark::RegisterBenchmark(Name(solver, thin, real, m, n).c_str(),
                                     [=](benchmark::State& st) { fn(st, m, n, thin, real); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
      };
      add("csvd::svd", CsvdSvd);
      if (m >= n) add("CSVD", CsvdFixed);
      add("zgesvd", LapackSvd<double, cd>);
      add("cgesvd", LapackSvd<float, cf>);
      if (real) {
        add("dgesvd", LapackSvd<double, double>);
        add("sgesvd", LapackSvd<float, float>);
      }
      if (thin && !real) add("copy", Copy);
    }
}

// The chains. Each loop's body depends on the previous one's result only through the running
// sum (or, for row/update, not at all), so its time per iteration is the latency of one link
// where that exceeds what the rest of the body costs, and the body's throughput otherwise.
constexpr int kLinks = 1 << 14;

using Ext = long double;

void FloatSum(benchmark::State& state) {
  std::vector<float> x(kLinks);
  for (int i = 0; i < kLinks; ++i) x[Size(i)] = 1e-3f * float(i % 97);
  for (auto _ : state) {
    float z = 0;
    for (int i = 0; i < kLinks; ++i) z = static_cast<float>(Ext(z) + Ext(x[Size(i)]));
    benchmark::DoNotOptimize(z);
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}

void ExtSum(benchmark::State& state) {
  std::vector<double> x(kLinks);
  for (int i = 0; i < kLinks; ++i) x[Size(i)] = 1e-3 * double(i % 97);
  for (auto _ : state) {
    Ext q = 0;
    for (int i = 0; i < kLinks; ++i) q = q + Ext(x[Size(i)]);
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}

// A long column of the routine's arrays, rows of maxA elements; columns 0, 1 and 2 are used.
std::unique_ptr<Complex[][maxA]> Column(int rows) {
  std::unique_ptr<Complex[][maxA]> a(new Complex[rows][maxA]);
  accuracy::Rng rng(0x11u);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 3; ++j) {
      const double re = rng.Uniform();
      a[i][j] = Complex(re, rng.Uniform());
    }
  return a;
}

// The squared modulus of an element from its parts rounded to float, summed in float, as the
// column norm has it.
void RowNorm(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto a = Column(rows);
  for (auto _ : state) {
    float z = 0;
    for (int i = 0; i < rows; ++i) {
      const float re = static_cast<float>(a[i][0].real()), im = static_cast<float>(a[i][0].imag());
      const float norm = static_cast<float>(Ext(re) * Ext(re) + Ext(im) * Ext(im));
      z = static_cast<float>(Ext(z) + Ext(norm));
    }
    benchmark::DoNotOptimize(z);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// q += conj(y_i) a_ij, the parts in extended precision, y in column 0 and a in column 1. With
// kAhead > 0 the row kAhead rows on is prefetched: the same values, fetched sooner.
template <int kAhead>
void RowInner(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto a = Column(rows);
  for (auto _ : state) {
    Ext re = 0, im = 0;
    for (int i = 0; i < rows; ++i) {
      if (kAhead > 0) __builtin_prefetch(a[i + kAhead < rows ? i + kAhead : i]);
      const Complex& y = a[i][0];
      const Complex& x = a[i][1];
      re = re + (y.real() * x.real() + y.imag() * x.imag());
      im = im + (y.real() * x.imag() - y.imag() * x.real());
    }
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(im);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// a_ij -= q y_i: column 1 updated from column 0; kAhead as for RowInner.
template <int kAhead>
void RowUpdate(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto a = Column(rows);
  const Ext qr = 1e-9L, qi = -1e-9L;
  for (auto _ : state) {
    for (int i = 0; i < rows; ++i) {
      if (kAhead > 0) __builtin_prefetch(a[i + kAhead < rows ? i + kAhead : i], 1);
      const Complex& y = a[i][0];
      Complex& x = a[i][1];
      x = Complex(x.real() - (qr * y.real() - qi * y.imag()),
                  x.imag() - (qr * y.imag() + qi * y.real()));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// The inner products of columns 1 and 2 with column 0 in one pass, per row and column: what
// the interleaving of one reflection's columns costs where the loads, not the adder, set the pace.
void RowInnerPair(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto a = Column(rows);
  for (auto _ : state) {
    Ext re1 = 0, im1 = 0, re2 = 0, im2 = 0;
    for (int i = 0; i < rows; ++i) {
      const Complex& y = a[i][0];
      const Complex& x1 = a[i][1];
      const Complex& x2 = a[i][2];
      re1 = re1 + (y.real() * x1.real() + y.imag() * x1.imag());
      im1 = im1 + (y.real() * x1.imag() - y.imag() * x1.real());
      re2 = re2 + (y.real() * x2.real() + y.imag() * x2.imag());
      im2 = im2 + (y.real() * x2.imag() - y.imag() * x2.real());
    }
    benchmark::DoNotOptimize(re1);
    benchmark::DoNotOptimize(im1);
    benchmark::DoNotOptimize(re2);
    benchmark::DoNotOptimize(im2);
  }
  state.SetItemsProcessed(state.iterations() * rows * 2);
}

// The right reflection of a row step on rows of two elements (columns 1 and 2; the vector in row
// 0), per row: the inner product, its division by the double h, the update and the phase factor
// of the first element, as a 3-column matrix's first row step has them.
void RowReflectRow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto a = Column(rows);
  const double h = 1.75;
  const Complex phase(0.6L, -0.8L), y1 = a[0][1], y2 = a[0][2];
  for (auto _ : state) {
    for (int i = 1; i < rows; ++i) {
      Ext re = 0, im = 0;
      re = re + (y1.real() * a[i][1].real() + y1.imag() * a[i][1].imag());
      im = im + (y1.real() * a[i][1].imag() - y1.imag() * a[i][1].real());
      re = re + (y2.real() * a[i][2].real() + y2.imag() * a[i][2].imag());
      im = im + (y2.real() * a[i][2].imag() - y2.imag() * a[i][2].real());
      re = re / Ext(h);
      im = im / Ext(h);
      const Ext xr = a[i][1].real() - (re * y1.real() - im * y1.imag());
      const Ext xi = a[i][1].imag() - (re * y1.imag() + im * y1.real());
      a[i][1] =
          Complex(xr * phase.real() - xi * phase.imag(), xr * phase.imag() + xi * phase.real());
      a[i][2] = Complex(a[i][2].real() - (re * y2.real() - im * y2.imag()),
                        a[i][2].imag() - (re * y2.imag() + im * y2.real()));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (rows - 1));
}

// Rows of maxA elements allocated and first written, as a working copy of a tall matrix is:
// with new (value-initialized, in the 4 KiB pages of a fresh mapping), and in memory of 2 MiB
// alignment for which transparent huge pages were asked (madvise), then written alike.
constexpr int kTouchRows = 1 << 18;  // 64 MiB

void RowTouch(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<Complex[][maxA]> a(new Complex[kTouchRows][maxA]);
    benchmark::DoNotOptimize(a.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTouchRows);
}

void RowTouchHuge(benchmark::State& state) {
  constexpr Size bytes = Size(kTouchRows) * sizeof(Complex[maxA]);
  for (auto _ : state) {
    void* p = std::aligned_alloc(Size(1) << 21, bytes);
    if (p == nullptr) return Fail(state, "aligned_alloc failed");
    madvise(p, bytes, MADV_HUGEPAGE);
    auto* a = static_cast<Complex(*)[maxA]>(p);
    for (int i = 0; i < kTouchRows; ++i)
      for (int j = 0; j < maxA; ++j) new (&a[i][j]) Complex();
    benchmark::DoNotOptimize(a);
    benchmark::ClobberMemory();
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kTouchRows);
}

// The LAPACK and BLAS files mapped into this process: which library the peers' figures are of.
std::string MappedLapack() {
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (f == nullptr) return "unknown";
  std::string found;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    const char* path = std::strchr(line, '/');
    if (path == nullptr) continue;
    std::string p(path);
    if (!p.empty() && p.back() == '\n') p.pop_back();
    const bool lib = p.find("lapack") != std::string::npos || p.find("blas") != std::string::npos;
    if (lib && found.find(p) == std::string::npos) found += (found.empty() ? "" : " ") + p;
  }
  std::fclose(f);
  return found.empty() ? "none (static)" : found;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("lapack", MappedLapack());
  benchmark::RegisterBenchmark("link/float_sum", FloatSum);
  benchmark::RegisterBenchmark("link/ext_sum", ExtSum);
  // Columns of 4,096 rows (1 MiB of rows: the core's cache), 131,072 (32 MiB: the shared
  // cache) and 1,048,576 (256 MiB: memory).
  for (const int rows : {1 << 12, 1 << 17, 1 << 20}) {
    benchmark::RegisterBenchmark("row/norm", RowNorm)->Arg(rows);
    benchmark::RegisterBenchmark("row/inner", RowInner<0>)->Arg(rows);
    benchmark::RegisterBenchmark("row/update", RowUpdate<0>)->Arg(rows);
    benchmark::RegisterBenchmark("row/inner_prefetch", RowInner<32>)->Arg(rows);
    benchmark::RegisterBenchmark("row/update_prefetch", RowUpdate<32>)->Arg(rows);
    benchmark::RegisterBenchmark("row/inner_pair", RowInnerPair)->Arg(rows);
    benchmark::RegisterBenchmark("row/reflect_row", RowReflectRow)->Arg(rows);
  }
  benchmark::RegisterBenchmark("row/touch", RowTouch);
  benchmark::RegisterBenchmark("row/touch_huge", RowTouchHuge);
  for (const auto& shape : kShapes) RegisterShape(shape[0], shape[1]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
