// Matrices whose longer side exceeds maxA, tall and wide: every interface form on a table of
// shapes, against one long double call that is held to CSVD's fixed-array call on arrays of as
// many rows, to the properties of an SVD and to LAPACK's zgesvd. Every other call must give that
// call's bits rounded once into its type, whatever it asks for: the first columns of a full U
// (rows of a full V^H) are those of a thin one.
#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd.hpp"
#include "svd/csvd_batch.h"

#ifdef CSVD_TEST_HAVE_LAPACK
extern "C" void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
                        std::complex<double>* a, const int* lda, double* s, std::complex<double>* u,
                        const int* ldu, std::complex<double>* vt, const int* ldvt,
                        std::complex<double>* work, const int* lwork, double* rwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);
#endif

namespace csvd_test {
namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using Index = std::ptrdiff_t;

// The index of element (i, j) of a column-major matrix of `rows` rows; Cell(0, cols, rows) is
// its number of elements.
std::size_t Cell(int i, int j, int rows) { return static_cast<std::size_t>(i + Index(j) * rows); }

struct Shape {
  int m, n;
};
// One column or row past the fixed arrays, each side up to maxA, a long side of thousands; wide
// shapes go through A^H and the other factor.
constexpr Shape kShapes[] = {{9, 1},    {9, 8}, {17, 5},   {64, 8},
                             {4096, 3}, {1, 9}, {3, 4096}, {8, 64}};
// The full factor of a longer side is formed only up to this many rows (a 4096-by-4096 U would
// take half a gigabyte in long double).
constexpr int kFullUpTo = 64;

std::string Name(const Shape& sh) { return std::to_string(sh.m) + "x" + std::to_string(sh.n); }

int ColumnsOfU(Job job, int m, int n) {
  return job == Job::None ? 0 : job == Job::Thin ? std::min(m, n) : m;
}
int RowsOfVh(Job job, int m, int n) {
  return job == Job::None ? 0 : job == Job::Thin ? std::min(m, n) : n;
}

// Bit equality, signs of zero included.
template <class T>
bool Same(const std::complex<T>& x, const std::complex<T>& y) {
  return SameBits(ext(x.real()), ext(y.real())) && SameBits(ext(x.imag()), ext(y.imag()));
}

// A rows-by-cols matrix as a caller holds it: pad unused cells after each line and kGuard cells
// before and after, all of them a sentinel that no call may change.
template <class T>
struct Held {
  using C = std::complex<T>;
  static constexpr int kGuard = 2;
  Layout layout;
  int rows, cols, ld;
  std::vector<C> cells;

  Held(Layout l, int r, int c, int pad)
      : layout(l), rows(r), cols(c), ld((l == Layout::RowMajor ? c : r) + pad) {
    const Index lines = l == Layout::RowMajor ? r : c;
    cells.assign(static_cast<std::size_t>(2 * kGuard + std::max<Index>(lines, 1) * ld), Sentinel());
  }
  static C Sentinel() { return C(T(-1234.5), T(0.75)); }
  std::size_t Offset(int i, int j) const {
    return static_cast<std::size_t>(
        kGuard + (layout == Layout::RowMajor ? Index(i) * ld + j : i + Index(j) * ld));
  }
  C* data() { return cells.data() + kGuard; }
  const C* data() const { return cells.data() + kGuard; }
  C& operator()(int i, int j) { return cells[Offset(i, j)]; }
  const C& operator()(int i, int j) const { return cells[Offset(i, j)]; }
  Complex Wide(int i, int j) const {
    const C& z = (*this)(i, j);
    return Complex(z.real(), z.imag());
  }
  // The first cell outside rows 0..r-1, columns 0..c-1 that lost its sentinel, or -1.
  Index StrayWrite(int r, int c) const {
    const int lines = layout == Layout::RowMajor ? r : c,
              length = layout == Layout::RowMajor ? c : r;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const Index at = Index(k) - kGuard;
      const bool inside = at >= 0 && at / ld < lines && at % ld < length;
      if (!inside && !Same(cells[k], Sentinel())) return Index(k);
    }
    return -1;
  }
};

// Bit equality of an element of T with a long double one rounded once into T.
template <class T>
bool RoundedFrom(const std::complex<T>& got, const std::complex<long double>& want) {
  return SameBits(ext(got.real()), ext(static_cast<T>(want.real()))) &&
         SameBits(ext(got.imag()), ext(static_cast<T>(want.imag())));
}

// The m-by-n A with every part drawn with a full 64-bit mantissa and rounded into T: the caller's
// data in every type hold the same values.
template <class T>
std::vector<Complex> Draw(int m, int n, std::uint64_t seed) {
  Rng rng(seed);
  std::vector<Complex> a(Cell(0, n, m));  // column-major
  for (Complex& z : a) {
    const T re = static_cast<T>(ext(rng.Signed()) + ext(rng.Signed()) * 0x1p-40L);
    const T im = static_cast<T>(ext(rng.Signed()) + ext(rng.Signed()) * 0x1p-40L);
    z = Complex(re, im);
  }
  return a;
}

template <class T>
Held<T> Hold(const std::vector<Complex>& a, int m, int n, Layout layout, int pad) {
  Held<T> h(layout, m, n, pad);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      const Complex& z = a[Cell(i, j, m)];
      h(i, j) = std::complex<T>(static_cast<T>(z.real()), static_cast<T>(z.imag()));
    }
  return h;
}

// The results of one call in long double, and the jobs that formed them.
struct Result {
  Job jobu, jobvt;
  std::vector<long double> s;
  Held<long double> u, vh;
};

Result Decompose(const std::vector<Complex>& a, int m, int n, Job jobu, Job jobvt) {
  const int k = std::min(m, n), cu = ColumnsOfU(jobu, m, n), rv = RowsOfVh(jobvt, m, n);
  Result r{jobu, jobvt, std::vector<long double>(std::size_t(k)),
           Held<long double>(Layout::ColMajor, m, std::max(cu, 1), 0),
           Held<long double>(Layout::ColMajor, std::max(rv, 1), n, 0)};
  const Held<long double> h = Hold<long double>(a, m, n, Layout::ColMajor, 0);
  const Status st = csvd::svd<long double>(Layout::ColMajor, jobu, jobvt, m, n, h.data(), m,
                                           r.s.data(), r.u.data(), r.u.ld, r.vh.data(), r.vh.ld);
  EXPECT_EQ(st, Status::Ok) << csvd::to_string(st);
  return r;
}

// |A - U S V^H|_1 / (|A|_1 max(m, n) ulp) over the first k columns of U and rows of V^H.
double ResidualRatio(const std::vector<Complex>& a, int m, int n, const Result& r) {
  const int k = std::min(m, n);
  const auto at = [&](int i, int j) { return a[Cell(i, j, m)]; };
  const ext d = csvd_check::ColumnSumNorm(m, n, [&](int i, int j) {
    Complex x = at(i, j);
    for (int l = 0; l < k; ++l) x -= r.u.Wide(i, l) * r.s[std::size_t(l)] * r.vh.Wide(l, j);
    return x;
  });
  return double(csvd_check::Ratio(d, csvd_check::ColumnSumNorm(m, n, at), std::max(m, n)));
}

// |I - X^H X|_1 / (rows ulp) for the rows-by-cols X.
template <class X>
double UnitaryRatio(int rows, int cols, X x) {
  return double(csvd_check::Ratio(csvd_check::UnitaryDefect(rows, cols, x), 1, rows));
}

// LAPACK's singular values of the m-by-n column-major A (empty without LAPACK).
std::vector<double> Zgesvd(const std::vector<Complex>& a, int m, int n) {
#ifdef CSVD_TEST_HAVE_LAPACK
  std::vector<std::complex<double>> x(a.begin(), a.end());
  const int k = std::min(m, n), one = 1;
  std::vector<double> s(static_cast<std::size_t>(k)), rwork(static_cast<std::size_t>(5 * k));
  std::complex<double> size, unused[1];
  int lwork = -1, info = 0;
  zgesvd_("N", "N", &m, &n, x.data(), &m, s.data(), unused, &one, unused, &one, &size, &lwork,
          rwork.data(), &info, 1, 1);
  lwork = int(size.real());
  std::vector<std::complex<double>> work(static_cast<std::size_t>(lwork));
  zgesvd_("N", "N", &m, &n, x.data(), &m, s.data(), unused, &one, unused, &one, work.data(), &lwork,
          rwork.data(), &info, 1, 1);
  EXPECT_EQ(info, 0);
  return s;
#else
  (void)a, (void)m, (void)n;
  return {};
#endif
}

std::uint64_t SeedOf(const Shape& sh) { return 0x10a9u + 10007u * unsigned(sh.m) + unsigned(sh.n); }

// The reference of each shape: the long double call with every factor it can form, checked
// here once against CSVD itself, the properties of an SVD and zgesvd.
TEST(CsvdLongShapes, TheReferenceIsCsvdsAndAnSvd) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(Name(sh));
    const int m = sh.m, n = sh.n, k = std::min(m, n), rows = std::max(m, n);
    const bool wide = m < n;
    const Job full = rows <= kFullUpTo ? Job::Full : Job::Thin;
    const std::vector<Complex> a = Draw<long double>(m, n, SeedOf(sh));
    const Result r = Decompose(a, m, n, wide ? Job::Full : full, wide ? full : Job::Full);
    const int cu = ColumnsOfU(r.jobu, m, n), rv = RowsOfVh(r.jobvt, m, n);

    // CSVD on arrays of `rows` rows, A^H for a wide A: its values, its first maxA columns of U
    // and its V are the interface's U (wide: V^H's rows, conjugated) and V^H (wide: U).
    std::vector<Complex> cells(Cell(0, rows, maxA)), ucells(cells.size());
    auto* const x = reinterpret_cast<Complex(*)[maxA]>(cells.data());
    auto* const cu_ = reinterpret_cast<Complex(*)[maxA]>(ucells.data());
    Complex cv[maxA][maxA];
    float cs[maxA];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        const Complex z = a[Cell(i, j, m)];
        if (wide)
          x[j][i] = std::conj(z);
        else
          x[i][j] = z;
      }
    const int nu = std::min(rows, maxA), formed = std::min(nu, wide ? rv : cu);
    ASSERT_TRUE(CSVD(x, rows, k, 0, nu, k, cs, cu_, cv));
    for (int l = 0; l < k; ++l) ASSERT_TRUE(SameBits(r.s[std::size_t(l)], ext(cs[l]))) << l;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < formed; ++j)
        ASSERT_TRUE(SameBits(wide ? std::conj(r.vh.Wide(j, i)) : r.u.Wide(i, j), cu_[i][j]))
            << "column " << j << " of CSVD's U, row " << i;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        ASSERT_TRUE(SameBits(wide ? r.u.Wide(i, j) : std::conj(r.vh.Wide(j, i)), cv[i][j]))
            << "CSVD's V (" << i << "," << j << ")";

    float sf[maxA];
    for (int l = 0; l < k; ++l) sf[l] = float(r.s[std::size_t(l)]);
    EXPECT_TRUE(Ordered(sf, k));
    EXPECT_LT(ResidualRatio(a, m, n, r), kThresh);
    EXPECT_LT(UnitaryRatio(m, cu, [&](int i, int j) { return r.u.Wide(i, j); }), kThresh);
    EXPECT_LT(UnitaryRatio(n, rv, [&](int i, int j) { return std::conj(r.vh.Wide(j, i)); }),
              kThresh);
    // The columns of a full U past k (rows of V^H, wide) are orthogonal to A's columns (rows):
    // |U(:, k..)^H A|_1 / (|A|_1 rows ulp), on A^H when wide.
    const auto entry = [&](int i, int j) { return a[Cell(i, j, m)]; };
    const auto left = [&](int i, int j) {  // the long side's factor, as columns
      return wide ? std::conj(r.vh.Wide(j, i)) : r.u.Wide(i, j);
    };
    const auto along = [&](int i, int j) { return wide ? std::conj(entry(j, i)) : entry(i, j); };
    if (rows <= kFullUpTo) {
      const ext d = csvd_check::AdjointDefect(
          rows, rows - k, k, [](int, int) { return Complex(0); },
          [&](int i, int j) { return left(i, k + j); }, along);
      EXPECT_LT(double(csvd_check::Ratio(d, csvd_check::ColumnSumNorm(rows, k, along), rows)),
                kThresh);
    }

    const std::vector<double> ref = Zgesvd(a, m, n);
    if (!ref.empty()) {
      double err = 0;
      for (int l = 0; l < k; ++l)
        err = std::max(err, std::abs(double(sf[l]) - ref[std::size_t(l)]));
      EXPECT_LT(err / (rows * kUlp * ref[0]), kThresh) << "s[0] " << sf[0] << " zgesvd " << ref[0];
    }
  }
}

// The values of each shape against zgesvd's on three kinds of columns: uniform, graded (column j
// scaled by 2^-3j, down to 2^-21) and a constant one of 0.1s beside uniform ones, a design
// matrix's intercept, whose squares the routine sums in single precision down the long side.
TEST(CsvdLongShapes, SingularValuesMatchZgesvdOnEachKindOfColumns) {
#ifndef CSVD_TEST_HAVE_LAPACK
  GTEST_SKIP() << "reference LAPACK (zgesvd_) was not found when configuring";
#else
  const char* const kinds[] = {"uniform", "graded", "intercept"};
  double worst = 0;
  for (const Shape& sh : kShapes)
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(Name(sh) + " " + kinds[kind]);
      const int m = sh.m, n = sh.n, k = std::min(m, n), rows = std::max(m, n);
      std::vector<Complex> a = Draw<double>(m, n, SeedOf(sh) + 7u * unsigned(kind));
      // The kinds act on the columns of the tall reading: of A^H for a wide A, its rows.
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          const int line = m < n ? i : j;
          Complex& z = a[Cell(i, j, m)];
          if (kind == 1)
            z = Complex(std::ldexp(z.real(), -3 * line), std::ldexp(z.imag(), -3 * line));
          if (kind == 2 && line == 0) z = Complex(0.1, 0);
        }
      std::vector<std::complex<double>> x(a.begin(), a.end());
      std::vector<double> s(static_cast<std::size_t>(k));
      ASSERT_EQ(csvd::svd<double>(Layout::ColMajor, Job::None, Job::None, m, n, x.data(), m,
                                  s.data(), nullptr, 1, nullptr, 1),
                Status::Ok);
      const std::vector<double> ref = Zgesvd(a, m, n);
      double err = 0;
      for (int l = 0; l < k; ++l)
        err = std::max(err,
                       std::abs(s[static_cast<std::size_t>(l)] - ref[static_cast<std::size_t>(l)]));
      const double ratio = err / (rows * kUlp * ref[0]);
      EXPECT_LT(ratio, kThresh) << "s[0] " << s[0] << " zgesvd " << ref[0];
      worst = std::max(worst, ratio);
    }
  RecordProperty("worst_ratio", std::to_string(worst));
#endif
}

// What a call asks for, by either form of jobvt.
struct Form {
  const char* name;
  Job jobu, jobvt;
  bool by_bool;  // through the want_vh overload (jobvt None or Full)
};
constexpr Form kForms[] = {
    {"values only", Job::None, Job::None, false},
    {"thin", Job::Thin, Job::Thin, false},
    {"full", Job::Full, Job::Full, false},
    {"full U, thin V^H", Job::Full, Job::Thin, false},
    {"thin U, full V^H", Job::Thin, Job::Full, false},
    {"thin V^H only", Job::None, Job::Thin, false},
    {"thin U, want_vh", Job::Thin, Job::Full, true},
    {"full U alone, want_vh false", Job::Full, Job::None, true},
    {"V^H alone, want_vh", Job::None, Job::Full, true},
};

template <class T>
class CsvdLong : public ::testing::Test {};
using Types = ::testing::Types<float, double, long double>;
struct TypeNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, float>    ? "float"
           : std::is_same_v<T, double> ? "double"
                                       : "long_double";
  }
};
TYPED_TEST_SUITE(CsvdLong, Types, TypeNames);

// Every form in every type and layout, with padded leading dimensions: s, each column of U and
// each row of V^H are the reference's rounded once into T, so a thin factor is the first columns
// (rows) of the full one bit for bit; nothing is written outside the declared elements, and a is
// not modified.
TYPED_TEST(CsvdLong, EveryFormGivesTheReferencesBits) {
  using T = TypeParam;
  for (const Shape& sh : kShapes) {
    const int m = sh.m, n = sh.n, k = std::min(m, n), rows = std::max(m, n);
    const bool wide = m < n;
    const Job full = rows <= kFullUpTo ? Job::Full : Job::Thin;
    const std::vector<Complex> a = Draw<T>(m, n, SeedOf(sh));
    const Result r = Decompose(a, m, n, wide ? Job::Full : full, wide ? full : Job::Full);
    for (const Layout layout : {Layout::RowMajor, Layout::ColMajor})
      for (const Form& form : kForms) {
        const int cu = ColumnsOfU(form.jobu, m, n), rv = RowsOfVh(form.jobvt, m, n);
        if (cu > ColumnsOfU(r.jobu, m, n) || rv > RowsOfVh(r.jobvt, m, n)) continue;
        SCOPED_TRACE(Name(sh) + " " + (layout == Layout::RowMajor ? "row" : "col") + "-major " +
                     form.name);
        const int pad = layout == Layout::RowMajor ? 1 : 2;
        const Held<T> h = Hold<T>(a, m, n, layout, pad), h0 = h;
        Held<T> u(layout, m, std::max(cu, 1), pad), vh(layout, std::max(rv, 1), n, pad);
        std::vector<T> s(std::size_t(k + 2), T(-7));
        const Status st =
            form.by_bool ? csvd::svd<T>(layout, form.jobu, form.jobvt == Job::Full, m, n, h.data(),
                                        h.ld, s.data() + 1, u.data(), u.ld, vh.data(), vh.ld)
                         : csvd::svd<T>(layout, form.jobu, form.jobvt, m, n, h.data(), h.ld,
                                        s.data() + 1, u.data(), u.ld, vh.data(), vh.ld);
        ASSERT_EQ(st, Status::Ok) << csvd::to_string(st);
        for (int l = 0; l < k; ++l)
          ASSERT_TRUE(SameBits(ext(s[std::size_t(l + 1)]), r.s[std::size_t(l)])) << "s " << l;
        EXPECT_TRUE(s.front() == T(-7) && s.back() == T(-7));
        for (int j = 0; j < cu; ++j)
          for (int i = 0; i < m; ++i)
            ASSERT_TRUE(RoundedFrom(u(i, j), r.u(i, j))) << "U(" << i << "," << j << ")";
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < rv; ++i)
            ASSERT_TRUE(RoundedFrom(vh(i, j), r.vh(i, j))) << "V^H(" << i << "," << j << ")";
        EXPECT_EQ(u.StrayWrite(m, cu), -1);
        EXPECT_EQ(vh.StrayWrite(rv, n), -1);
        for (std::size_t i = 0; i < h.cells.size(); ++i) ASSERT_TRUE(Same(h.cells[i], h0.cells[i]));
      }
  }
}

// A stack of each shape, every matrix its own, on one thread and on three, from C++ and from C
// (the _jobs_ entries and the want_vh ones): the bits of one svd call per matrix, in every cell.
TYPED_TEST(CsvdLong, BatchGivesTheBitsOfOneCallPerMatrix) {
  using T = TypeParam;
  using C = std::complex<T>;
  constexpr int count = 3;
  for (const Shape& sh : kShapes) {
    const int m = sh.m, n = sh.n, k = std::min(m, n), rows = std::max(m, n);
    const Job full = rows <= kFullUpTo ? Job::Full : Job::Thin;
    struct Row {
      Job jobu, jobvt;
      bool by_bool;
    };
    const Row jobs[] = {{Job::Thin, Job::Thin, false},
                        {full, full, false},
                        // want_vh's two values, each with the factor of the shorter side in full
                        m < n ? Row{Job::Full, Job::None, true} : Row{Job::None, Job::Full, true}};
    for (const auto& job : jobs) {
      if (&job == &jobs[1] && full == Job::Thin) continue;  // the first row again
      const int cu = ColumnsOfU(job.jobu, m, n), rv = RowsOfVh(job.jobvt, m, n);
      const Index sa = Index(m) * n, su = Index(m) * std::max(cu, 1),
                  sv = Index(std::max(rv, 1)) * n;
      std::vector<C> a(std::size_t(sa * count));
      for (int x = 0; x < count; ++x) {
        const std::vector<Complex> drawn = Draw<T>(m, n, SeedOf(sh) + 17u * unsigned(x));
        for (Index i = 0; i < sa; ++i)
          a[std::size_t(x * sa + i)] =
              C(T(drawn[std::size_t(i)].real()), T(drawn[std::size_t(i)].imag()));
      }
      // The single calls.
      std::vector<T> s1(std::size_t(k * count));
      std::vector<C> u1(std::size_t(su * count), C(-1)), vh1(std::size_t(sv * count), C(-1));
      for (int x = 0; x < count; ++x)
        ASSERT_EQ(csvd::svd<T>(Layout::ColMajor, job.jobu, job.jobvt, m, n, &a[std::size_t(x * sa)],
                               m, &s1[std::size_t(x * k)], &u1[std::size_t(x * su)], m,
                               &vh1[std::size_t(x * sv)], std::max(rv, 1)),
                  Status::Ok);
      for (const int threads : {1, 3})
        for (const bool from_c : {false, true}) {
          SCOPED_TRACE(Name(sh) + " jobu " + std::to_string(int(job.jobu)) + " jobvt " +
                       std::to_string(int(job.jobvt)) + (job.by_bool ? " (want_vh)" : "") +
                       " threads " + std::to_string(threads) + (from_c ? " C" : " C++"));
          std::vector<T> s(s1.size(), T(-1));
          std::vector<C> u(u1.size(), C(-1)), vh(vh1.size(), C(-1));
          std::vector<Status> status(count, Status::InvalidArgument);
          int code[count] = {-1, -1, -1};
          Status result;
          const int ldvh = std::max(rv, 1);
          if (from_c) {
            int r = -1;
            if constexpr (std::is_same_v<T, float>)
              r = job.by_bool
                      ? csvd_svd_batch_f(1, int(job.jobu), job.jobvt == Job::Full, m, n, count,
                                         a.data(), m, sa, s.data(), k, u.data(), m, su, vh.data(),
                                         ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0, code, threads)
                      : csvd_svd_batch_jobs_f(1, int(job.jobu), int(job.jobvt), m, n, count,
                                              a.data(), m, sa, s.data(), k, u.data(), m, su,
                                              vh.data(), ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0,
                                              code, threads);
            else if constexpr (std::is_same_v<T, double>)
              r = job.by_bool
                      ? csvd_svd_batch_d(1, int(job.jobu), job.jobvt == Job::Full, m, n, count,
                                         a.data(), m, sa, s.data(), k, u.data(), m, su, vh.data(),
                                         ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0, code, threads)
                      : csvd_svd_batch_jobs_d(1, int(job.jobu), int(job.jobvt), m, n, count,
                                              a.data(), m, sa, s.data(), k, u.data(), m, su,
                                              vh.data(), ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0,
                                              code, threads);
            else
              r = job.by_bool
                      ? csvd_svd_batch_ld(1, int(job.jobu), job.jobvt == Job::Full, m, n, count,
                                          a.data(), m, sa, s.data(), k, u.data(), m, su, vh.data(),
                                          ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0, code, threads)
                      : csvd_svd_batch_jobs_ld(1, int(job.jobu), int(job.jobvt), m, n, count,
                                               a.data(), m, sa, s.data(), k, u.data(), m, su,
                                               vh.data(), ldvh, sv, 0, nullptr, 1, 0, nullptr, 1, 0,
                                               code, threads);
            result = Status(r);
            for (int x = 0; x < count; ++x) status[std::size_t(x)] = Status(code[x]);
          } else if (job.by_bool) {
            result = csvd::svd_batch<T>(Layout::ColMajor, job.jobu, job.jobvt == Job::Full, m, n,
                                        count, a.data(), m, sa, s.data(), k, u.data(), m, su,
                                        vh.data(), ldvh, sv, status.data(), threads);
          } else {
            result = csvd::svd_batch<T>(Layout::ColMajor, job.jobu, job.jobvt, m, n, count,
                                        a.data(), m, sa, s.data(), k, u.data(), m, su, vh.data(),
                                        ldvh, sv, status.data(), threads);
          }
          EXPECT_EQ(result, Status::Ok);
          for (const Status x : status) EXPECT_EQ(x, Status::Ok);
          for (std::size_t i = 0; i < s.size(); ++i)
            ASSERT_TRUE(SameBits(ext(s[i]), ext(s1[i]))) << "s " << i;
          // Both start as -1 in every cell: a factor not asked for stays so in both.
          for (std::size_t i = 0; i < u.size(); ++i) ASSERT_TRUE(Same(u[i], u1[i])) << "u " << i;
          for (std::size_t i = 0; i < vh.size(); ++i)
            ASSERT_TRUE(Same(vh[i], vh1[i])) << "vh " << i;
        }
    }
  }
}

// Extra columns beside a tall A, as a least-squares fit with many observations has them: U^H E
// has the same bits whatever is asked for besides (and in every type, the long double bits
// rounded once), keeps each column's length, its first n rows are the thin U's columns times E,
// and where the full U is formed, all of it is U^H E.
TYPED_TEST(CsvdLong, ExtraColumnsOfATallMatrix) {
  using T = TypeParam;
  using C = std::complex<T>;
  for (const Shape& sh : kShapes) {
    const int m = sh.m, n = sh.n, p = std::min(2, maxA - n);
    if (m < n || p == 0) continue;
    SCOPED_TRACE(Name(sh));
    const std::vector<Complex> x = Draw<T>(m, n + p, SeedOf(sh) + 99u);
    const auto given = [&](int i, int j) { return x[Cell(i, j, m)]; };
    const auto run = [&](Job jobu, auto& s, auto& u, auto& uhe) {
      using R = typename std::decay_t<decltype(s)>::value_type;
      using Z = std::complex<R>;
      std::vector<Z> a(Cell(0, n, m)), e(Cell(0, p, m));
      for (int j = 0; j < n + p; ++j)
        for (int i = 0; i < m; ++i)
          (j < n ? a[Cell(i, j, m)] : e[Cell(i, j - n, m)]) =
              Z(static_cast<R>(given(i, j).real()), static_cast<R>(given(i, j).imag()));
      return csvd::svd<R>(Layout::ColMajor, jobu, Job::None, m, n, a.data(), m, s.data(), u.data(),
                          m, nullptr, 1, p, e.data(), m, uhe.data(), m);
    };
    // The long double reference with the thin U.
    std::vector<long double> sl(static_cast<std::size_t>(n));
    std::vector<std::complex<long double>> ul(Cell(0, n, m)), uhel(Cell(0, p, m));
    ASSERT_EQ(run(Job::Thin, sl, ul, uhel), Status::Ok);
    const auto out = [&](int i, int j) { return Complex(uhel[Cell(i, j, m)]); };
    const auto thin_u = [&](int i, int j) { return Complex(ul[Cell(i, j, m)]); };
    const auto e0 = [&](int i, int j) { return given(i, n + j); };
    const ext enorm = csvd_check::ColumnSumNorm(m, p, e0);
    for (int j = 0; j < p; ++j) {
      ext before = 0, after = 0;
      for (int i = 0; i < m; ++i) before += std::norm(e0(i, j)), after += std::norm(out(i, j));
      EXPECT_LT(double(csvd_check::Ratio(std::fabs(after - before), enorm * enorm, m)), kThresh);
    }
    EXPECT_LT(
        double(csvd_check::Ratio(csvd_check::AdjointDefect(m, n, p, out, thin_u, e0), enorm, m)),
        kThresh);

    for (const Job jobu : {Job::None, Job::Thin, Job::Full}) {
      if (jobu == Job::Full && m > kFullUpTo) continue;
      SCOPED_TRACE("jobu " + std::to_string(int(jobu)));
      std::vector<T> s(static_cast<std::size_t>(n));
      std::vector<C> u(Cell(0, std::max(ColumnsOfU(jobu, m, n), 1), m)), uhe(Cell(0, p, m));
      ASSERT_EQ(run(jobu, s, u, uhe), Status::Ok);
      for (std::size_t i = 0; i < uhe.size(); ++i)
        ASSERT_TRUE(RoundedFrom(uhe[i], uhel[i])) << "U^H E cell " << i;
      if (jobu != Job::Full || !std::is_same_v<T, long double>) continue;
      const auto full_u = [&](int i, int j) { return Complex(u[Cell(i, j, m)]); };
      EXPECT_LT(
          double(csvd_check::Ratio(csvd_check::AdjointDefect(m, m, p, out, full_u, e0), enorm, m)),
          kThresh);
    }
  }
}

// CSVD on arrays of 12 rows with 3 extra columns beside a 12-by-3 A, for every nu and nv: true,
// nothing written outside its regions (a guard row on either side, the columns past them), and
// in every region the bits of the interface's call on the same data, which forms the full 12-by-12
// U: s, U's first nu columns, V, and U^H E, which the full U also reproduces from E. The status
// form has the same effect.
TEST(CsvdLongShapes, TwelveRowsWithExtraColumnsInFixedArrays) {
  constexpr int m = 12, n = 3, p = 3, rows = m + 2;
  const std::vector<Complex> x = Draw<long double>(m, n + p, 0x12a3u);
  const auto at = [&](int i, int j) { return x[Cell(i, j, m)]; };

  // The interface: A and E column-major, U^H E into its own array.
  std::vector<Complex> ea(x.begin() + m * n, x.end()), uhe(std::size_t(m * p));
  std::vector<Complex> uf(std::size_t(m * m)), vh(std::size_t(n * n));
  long double sf[n];
  ASSERT_EQ(csvd::svd<long double>(Layout::ColMajor, Job::Full, Job::Full, m, n, x.data(), m, sf,
                                   uf.data(), m, vh.data(), n, p, ea.data(), m, uhe.data(), m),
            Status::Ok);
  // U^H E against the returned U, and U unitary: |U^H E - out|_1 / (|E|_1 m ulp).
  const auto u_at = [&](int i, int j) { return uf[Cell(i, j, m)]; };
  const auto e_at = [&](int i, int j) { return at(i, n + j); };
  const ext d = csvd_check::AdjointDefect(
      m, m, p, [&](int i, int j) { return uhe[Cell(i, j, m)]; }, u_at, e_at);
  EXPECT_LT(double(csvd_check::Ratio(d, csvd_check::ColumnSumNorm(m, p, e_at), m)), kThresh);
  EXPECT_LT(UnitaryRatio(m, m, u_at), kThresh);

  for (const int nu : {0, n, 5, maxA})
    for (const int nv : {0, n})
      for (const bool status_form : {false, true}) {
        SCOPED_TRACE("nu " + std::to_string(nu) + " nv " + std::to_string(nv) +
                     (status_form ? " status form" : " CSVD"));
        Complex a[rows][maxA], u[rows][maxA], v[maxA + 2][maxA];
        float s[maxA + 2];
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < maxA; ++j) {
            a[i][j] = Complex(-5 - i, j);
            u[i][j] = Complex(-6 - i, j);
            if (i < maxA + 2) v[i][j] = Complex(-7 - i, j);
          }
        for (float& z : s) z = -8;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n + p; ++j) a[i + 1][j] = at(i, j);
        const bool ok = status_form
                            ? csvd::svd(&a[1], m, n, p, nu, nv, &s[1], &u[1], &v[1]) == Status::Ok
                            : CSVD(&a[1], m, n, p, nu, nv, &s[1], &u[1], &v[1]);
        ASSERT_TRUE(ok);
        for (int l = 0; l < n; ++l) EXPECT_TRUE(SameBits(ext(s[l + 1]), sf[l])) << "s " << l;
        EXPECT_TRUE(s[0] == -8 && s[n + 1] == -8);
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < maxA; ++j) {
            const int r = i - 1;
            const bool in_rows = r >= 0 && r < m;
            if (in_rows && j >= n && j < n + p) {
              ASSERT_TRUE(SameBits(a[i][j], uhe[Cell(r, j - n, m)]))
                  << "U^H E (" << r << "," << j - n << ")";
            } else if (!(in_rows && j < n)) {  // columns 0..n-1 hold the reflections
              ASSERT_TRUE(SameBits(a[i][j], Complex(-5 - i, j))) << "a[" << r << "][" << j << "]";
            }
            if (in_rows && j < nu) {
              ASSERT_TRUE(SameBits(u[i][j], u_at(r, j))) << "U(" << r << "," << j << ")";
            } else {
              ASSERT_TRUE(SameBits(u[i][j], Complex(-6 - i, j))) << "u[" << r << "][" << j << "]";
            }
          }
        for (int i = 0; i < maxA + 2; ++i)
          for (int j = 0; j < maxA; ++j) {
            const int r = i - 1;
            if (r >= 0 && r < n && j < nv) {
              ASSERT_TRUE(SameBits(v[i][j], std::conj(vh[Cell(j, r, n)])))
                  << "V(" << r << "," << j << ")";
            } else {
              ASSERT_TRUE(SameBits(v[i][j], Complex(-7 - i, j))) << "v[" << r << "][" << j << "]";
            }
          }
      }
}

// Arguments outside the limits of the longer shapes, each with the arrays of a valid call: refused
// with nothing written. The rows marked valid show that the spoiled argument alone is refused.
TYPED_TEST(CsvdLong, ArgumentsOutsideTheLongShapesAreRefusedUntouched) {
  using T = TypeParam;
  using C = std::complex<T>;
  struct Args {
    Job jobu = Job::Thin, jobvt = Job::Thin;
    int m = 20, n = 3, p = 0, lda = 20, ldu = 20, ldvh = 3, lde = 20, lduhe = 20;
  };
  const struct {
    const char* name;
    bool valid;
    void (*spoil)(Args&);
  } rows[] = {
      {"tall, as given", true, [](Args&) {}},
      {"tall with extra columns", true, [](Args& x) { x.p = 5; }},
      {"tall, n + p beyond 8", false, [](Args& x) { x.p = 6; }},
      {"both sides beyond 8", false, [](Args& x) { x.n = 9, x.ldvh = 9; }},
      {"tall, ldu of a thin U below m", false, [](Args& x) { x.ldu = 19; }},
      {"wide, as given", true, [](Args& x) { x.m = 3, x.n = 20, x.lda = x.ldu = 3; }},
      {"wide, thin V^H with ldvh of its k rows", true,
       [](Args& x) { x.m = 3, x.n = 20, x.lda = x.ldu = x.ldvh = 3; }},
      {"wide, thin V^H with ldvh below k", false,
       [](Args& x) { x.m = 3, x.n = 20, x.lda = x.ldu = 3, x.ldvh = 2; }},
      {"wide, full V^H with ldvh below n", false,
       [](Args& x) { x.m = 3, x.n = 20, x.lda = x.ldu = 3, x.jobvt = Job::Full, x.ldvh = 19; }},
      {"wide with extra columns", false,
       [](Args& x) { x.m = 3, x.n = 20, x.p = 1, x.lda = x.ldu = x.lde = x.lduhe = 3; }},
      {"tall beyond INT_MAX / 8 rows", false,
       [](Args& x) { x.m = INT_MAX / maxA + 1, x.lda = x.ldu = x.lde = x.lduhe = x.m; }},
      {"wide beyond INT_MAX / 8 columns", false,
       [](Args& x) { x.m = 1, x.n = INT_MAX / maxA + 1, x.lda = x.ldu = x.ldvh = 1; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Args x;
    row.spoil(x);
    // Column-major buffers for the valid calls; the refused ones may not touch a cell of them.
    std::vector<C> a(400, C(T(0.5), T(-1))), e(400, C(T(0.25), 0)), u(400, C(-3)), vh(400, C(-4)),
        uhe(400, C(-5));
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = C(T(int(i % 7) - 3), T(int(i % 5) - 2));
    std::vector<T> s(16, T(-7));
    const std::vector<C> a0 = a, e0 = e, u0 = u, vh0 = vh, uhe0 = uhe;
    const std::vector<T> s0 = s;
    const Status st =
        csvd::svd<T>(Layout::ColMajor, x.jobu, x.jobvt, x.m, x.n, a.data(), x.lda, s.data(),
                     u.data(), x.ldu, vh.data(), x.ldvh, x.p, e.data(), x.lde, uhe.data(), x.lduhe);
    if (row.valid) {
      EXPECT_EQ(st, Status::Ok) << csvd::to_string(st);
      continue;
    }
    EXPECT_EQ(st, Status::InvalidArgument) << csvd::to_string(st);
    for (const auto& [got, want] : {std::pair(&a, &a0), std::pair(&e, &e0), std::pair(&u, &u0),
                                    std::pair(&vh, &vh0), std::pair(&uhe, &uhe0)})
      for (std::size_t i = 0; i < got->size(); ++i) ASSERT_TRUE(Same((*got)[i], (*want)[i]));
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(SameBits(ext(s[i]), ext(s0[i])));
  }
}

}  // namespace
}  // namespace csvd_test
