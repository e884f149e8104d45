// The interface for the caller's own matrices: CSVD's bits in every type and layout, U and V^H as
// a general SVD returns them (also for wide matrices), the status of each failure, and nothing
// written outside the declared elements of each output.
#include <sys/mman.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd.hpp"

namespace csvd_test {
namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;

const char* Name(Layout l) { return l == Layout::RowMajor ? "row-major" : "col-major"; }

// A rows-by-cols matrix in the caller's layout, with ld - (row length) unused cells between rows
// (columns) and kGuard cells before and after; every cell starts as a distinct sentinel, so a
// write outside the declared elements shows.
template <class T>
struct Buffer {
  using C = std::complex<T>;
  static constexpr int kGuard = 3;
  Layout layout;
  int rows, cols, ld;
  std::vector<C> cells;

  Buffer(Layout l, int r, int c, int pad, int tag)
      : layout(l), rows(r), cols(c), ld((l == Layout::RowMajor ? c : r) + pad) {
    const int lines = l == Layout::RowMajor ? r : c;
    cells.resize(static_cast<std::size_t>(2 * kGuard + lines * ld));
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = Sentinel(tag, k);
  }
  static C Sentinel(int tag, std::size_t k) {  // exact in every T
    return C(T(-1000 - 100 * tag) - static_cast<T>(k), T(0.25) * static_cast<T>(k + 1));
  }
  std::size_t Offset(int i, int j) const {
    return static_cast<std::size_t>(kGuard +
                                    (layout == Layout::RowMajor ? i * ld + j : i + j * ld));
  }
  C* data() { return cells.data() + kGuard; }
  C& operator()(int i, int j) { return cells[Offset(i, j)]; }
  Complex Wide(int i, int j) const {
    const C& z = cells[Offset(i, j)];
    return Complex(z.real(), z.imag());
  }
  // Every cell outside rows x declared_cols still holds what it held at first.
  ::testing::AssertionResult Kept(const char* what, const Buffer& before, int declared_cols) const {
    for (std::size_t k = 0; k < cells.size(); ++k) {
      bool inside = false;
      for (int i = 0; i < rows && !inside; ++i)
        for (int j = 0; j < declared_cols && !inside; ++j) inside = Offset(i, j) == k;
      if (!inside && !SameZ(cells[k], before.cells[k]))
        return ::testing::AssertionFailure() << what << " cell " << k << " written outside";
    }
    return ::testing::AssertionSuccess();
  }
  static bool SameZ(const C& x, const C& y) {
    return SameBits(ext(x.real()), ext(y.real())) && SameBits(ext(x.imag()), ext(y.imag()));
  }
};

template <class T>
std::complex<T> RoundTo(const Complex& z) {
  return {static_cast<T>(z.real()), static_cast<T>(z.imag())};
}

template <class T>
::testing::AssertionResult SameAs(const char* what, int i, int j, const std::complex<T>& got,
                                  const Complex& want) {
  const std::complex<T> w = RoundTo<T>(want);
  if (Buffer<T>::SameZ(got, w)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << "(" << i << "," << j << ") = " << Hex(Complex(got.real(), got.imag()))
         << ", CSVD's rounded once: " << Hex(Complex(w.real(), w.imag()));
}

// What is asked for: the three the interface names, and either factor alone.
struct Mode {
  const char* name;
  Job jobu;
  bool want_vh;
};
constexpr Mode kModes[] = {{"values only", Job::None, false},
                           {"thin", Job::Thin, true},
                           {"full", Job::Full, true},
                           {"U only", Job::Full, false},
                           {"V^H only", Job::None, true}};

struct Shape {
  int m, n;
};
// Tall, square and wide; one row or one column; the largest.
constexpr Shape kShapes[] = {{1, 1}, {3, 2}, {5, 5}, {8, 8}, {8, 1},
                             {6, 3}, {2, 5}, {1, 8}, {4, 7}};

// The m-by-n A (and m-by-p E beside it) in columns 0..n+p-1, each part drawn with a full 64-bit
// mantissa and rounded into T, so that the caller's data and CSVD's fixed arrays hold the same
// values and a copy through a narrower type would show.
template <class T>
T Part(Rng& rng) {
  return static_cast<T>(ext(rng.Signed()) + ext(rng.Signed()) * 0x1p-40L);
}
template <class T>
Matrix Draw(Rng& rng, int m, int cols) {
  Matrix x;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j) {
      const T re = Part<T>(rng), im = Part<T>(rng);
      x.e[i][j] = Complex(re, im);
    }
  return x;
}

// CSVD on the same data, with everything asked for: its values and columns do not depend on what
// else is asked for, so this one call is the reference of every mode. A wide A goes in as A^H.
struct Reference {
  Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
  bool ok;
  Reference(const Matrix& x, int m, int n, int p) {
    const bool wide = m < n;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n + p; ++j)
        if (wide)
          a[j][i] = std::conj(x.e[i][j]);
        else
          a[i][j] = x.e[i][j];
    ok = wide ? CSVD(a, n, m, 0, n, m, s, u, v) : CSVD(a, m, n, p, m, n, s, u, v);
  }
};

template <class T>
class CsvdApi : public ::testing::Test {};
using Types = ::testing::Types<float, double, long double>;
struct TypeNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, float>::value    ? "float"
           : std::is_same<T, double>::value ? "double"
                                            : "long_double";
  }
};
TYPED_TEST_SUITE(CsvdApi, Types, TypeNames);

// Every type, layout, shape, mode, with and without extra columns, with leading dimensions equal
// to and larger than the row length: the results are CSVD's rounded once into T, U S V^H is A
// with U and V^H unitary (which catches a V delivered for V^H or a wide A not transposed back),
// U^H E matches U's own product, a keeps every bit, and nothing is written outside.
TYPED_TEST(CsvdApi, ResultsAreCsvdsRoundedOnceIntoT) {
  using T = TypeParam;
  using C = std::complex<T>;
  Rng rng(2027);
  for (const Layout layout : {Layout::RowMajor, Layout::ColMajor})
    for (const Shape sh : kShapes)
      for (const int p : {0, 2})
        for (const int pad : {0, 3}) {
          const int m = sh.m, n = sh.n, k = std::min(m, n);
          if (p > 0 && (m < n || n + p > maxA)) continue;  // extra columns need m >= n
          const Matrix x = Draw<T>(rng, m, n + p);
          const Reference ref(x, m, n, p);
          ASSERT_TRUE(ref.ok);
          for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(Name(layout)) + " " + std::to_string(m) + "x" +
                         std::to_string(n) + " p=" + std::to_string(p) +
                         " pad=" + std::to_string(pad) + " " + mode.name);
            const int cu = mode.jobu == Job::None ? 0 : mode.jobu == Job::Thin ? k : m;
            Buffer<T> a(layout, m, n, pad, 0), e(layout, m, p, pad, 1), uhe(layout, m, p, pad, 2);
            Buffer<T> u(layout, m, std::max(cu, 1), pad, 3), vh(layout, n, n, pad, 4);
            T s[maxA + 2];
            std::fill(s, s + maxA + 2, T(-7));
            for (int i = 0; i < m; ++i) {
              for (int j = 0; j < n; ++j) a(i, j) = C(T(x.e[i][j].real()), T(x.e[i][j].imag()));
              for (int j = 0; j < p; ++j)
                e(i, j) = C(T(x.e[i][n + j].real()), T(x.e[i][n + j].imag()));
            }
            const Buffer<T> a0 = a, e0 = e, uhe0 = uhe, u0 = u, vh0 = vh;
            const Status st = p == 0 ? csvd::svd(layout, mode.jobu, mode.want_vh, m, n, a.data(),
                                                 a.ld, s + 1, u.data(), u.ld, vh.data(), vh.ld)
                                     : csvd::svd(layout, mode.jobu, mode.want_vh, m, n, a.data(),
                                                 a.ld, s + 1, u.data(), u.ld, vh.data(), vh.ld, p,
                                                 e.data(), e.ld, uhe.data(), uhe.ld);
            ASSERT_EQ(st, Status::Ok) << csvd::to_string(st);

            // CSVD's bits, rounded once. U and V^H of a wide A are CSVD's V and U on A^H.
            const bool wide = m < n;
            for (int i = 0; i < k; ++i)
              ASSERT_TRUE(SameBits(ext(s[i + 1]), ext(ref.s[i]))) << "s[" << i << "]";
            EXPECT_TRUE(SameBits(ext(s[0]), ext(-7)) && SameBits(ext(s[k + 1]), ext(-7)));
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < cu; ++j)
                ASSERT_TRUE(SameAs("u", i, j, u(i, j), wide ? ref.v[i][j] : ref.u[i][j]));
            for (int i = 0; i < (mode.want_vh ? n : 0); ++i)
              for (int j = 0; j < n; ++j)
                ASSERT_TRUE(
                    SameAs("vh", i, j, vh(i, j), std::conj(wide ? ref.u[j][i] : ref.v[j][i])));
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < p; ++j)
                ASSERT_TRUE(SameAs("uhe", i, j, uhe(i, j), ref.a[i][n + j]));

            // Nothing outside: a and e are inputs only, u and vh untouched unless asked for.
            EXPECT_TRUE(a.Kept("a", a0, 0));
            EXPECT_TRUE(e.Kept("e", e0, 0));
            EXPECT_TRUE(uhe.Kept("uhe", uhe0, p));
            EXPECT_TRUE(u.Kept("u", u0, cu));
            EXPECT_TRUE(vh.Kept("vh", vh0, mode.want_vh ? n : 0));

            // The factorisation as a general SVD states it, from the caller's values alone.
            if (mode.jobu == Job::None || !mode.want_vh) continue;
            Matrix uw, vw, aw;  // U, V = (V^H)^H, A, widened exactly
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j) aw.e[i][j] = a.Wide(i, j);
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < cu; ++j) uw.e[i][j] = u.Wide(i, j);
            for (int i = 0; i < n; ++i)
              for (int j = 0; j < n; ++j) vw.e[i][j] = std::conj(vh.Wide(j, i));
            float sf[maxA];
            for (int i = 0; i < k; ++i) sf[i] = static_cast<float>(s[i + 1]);
            EXPECT_TRUE(Ordered(sf, k));
            // |A - U S V^H|_1 / (|A|_1 max(m, n) ulp), taken on A^H = V S U^H when wide.
            Matrix ah;
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j) ah.e[j][i] = std::conj(aw.e[i][j]);
            const double residual = wide ? ResidualRatio(ah, n, m, sf, vw.e, uw.e)
                                         : ResidualRatio(aw, m, n, sf, uw.e, vw.e);
            EXPECT_LT(residual, kThresh);
            EXPECT_LT(UnitaryRatio(uw.e, m, cu), kThresh);
            EXPECT_LT(UnitaryRatio(vw.e, n, n), kThresh);
            if (p > 0 && cu == m) {
              Matrix out, ae = x;  // U^H E from the returned U, in columns n..n+p-1
              for (int i = 0; i < m; ++i)
                for (int j = 0; j < p; ++j) out.e[i][n + j] = uhe.Wide(i, j);
              EXPECT_LT(ExtraRatio(ae, out.e, m, n, p, uw.e), kThresh);
            }
          }
        }
}

// One valid call per row, with one argument spoiled: InvalidArgument, and not a cell of any
// buffer changes. The rows marked valid must be accepted: what is not asked for is not checked.
TYPED_TEST(CsvdApi, InvalidArgumentsWriteNothing) {
  using T = TypeParam;
  using C = std::complex<T>;
  struct Args {
    Layout layout = Layout::ColMajor;
    Job jobu = Job::Thin;
    bool want_vh = true;
    int m = 5, n = 3, p = 2, lda = 5, ldu = 5, ldvh = 3, lde = 5, lduhe = 5;
    bool null_a = false, null_s = false, null_u = false, null_vh = false, null_e = false,
         null_uhe = false;
    int vh_at_u = 0, s_at_u = 0, uhe_at_u = 0;  // 1: that output placed at u(0, 1)
  };
  const struct {
    const char* name;
    bool valid;
    void (*spoil)(Args&);
  } rows[] = {
      {"as given", true, [](Args&) {}},
      {"m 0", false, [](Args& x) { x.m = 0; }},
      {"m 9", true, [](Args& x) { x.m = 9, x.lda = x.ldu = x.lde = x.lduhe = 9; }},
      {"m and n 9", false,
       [](Args& x) { x.m = x.n = 9, x.p = 0, x.lda = x.ldu = x.ldvh = x.lde = x.lduhe = 9; }},
      {"m beyond int offsets", false,
       [](Args& x) { x.m = INT_MAX / maxA + 1, x.lda = x.ldu = x.lde = x.lduhe = x.m; }},
      {"n 0", false, [](Args& x) { x.n = 0; }},
      {"n 9 wide", true, [](Args& x) { x.m = 2, x.n = 9, x.p = 0, x.lda = x.ldu = 2, x.ldvh = 9; }},
      {"n + p beyond 8", false, [](Args& x) { x.p = 6; }},
      {"p negative", false, [](Args& x) { x.p = -1; }},
      {"extra columns of a wide A", false, [](Args& x) { x.m = 2, x.lda = x.ldu = 2; }},
      {"col-major lda below m", false, [](Args& x) { x.lda = 4; }},
      {"row-major lda below n", false,
       [](Args& x) { x.layout = Layout::RowMajor, x.lda = 2, x.ldu = 3, x.lde = x.lduhe = 2; }},
      {"row-major ldu below m of a full U", false,
       [](Args& x) {
         x.layout = Layout::RowMajor, x.jobu = Job::Full, x.lda = 3, x.ldu = 4, x.lde = x.lduhe = 2;
       }},
      {"row-major thin ldu of n", true,
       [](Args& x) { x.layout = Layout::RowMajor, x.lda = 3, x.ldu = 3, x.lde = x.lduhe = 2; }},
      {"col-major ldu below m", false, [](Args& x) { x.ldu = 4; }},
      {"ldvh below n", false, [](Args& x) { x.ldvh = 2; }},
      {"lde below m", false, [](Args& x) { x.lde = 4; }},
      {"lduhe below m", false, [](Args& x) { x.lduhe = 4; }},
      {"a null", false, [](Args& x) { x.null_a = true; }},
      {"s null", false, [](Args& x) { x.null_s = true; }},
      {"u null with U asked for", false, [](Args& x) { x.null_u = true; }},
      {"vh null with V^H asked for", false, [](Args& x) { x.null_vh = true; }},
      {"e null", false, [](Args& x) { x.null_e = true; }},
      {"uhe null", false, [](Args& x) { x.null_uhe = true; }},
      {"u null, ldu 0, no U", true,
       [](Args& x) { x.jobu = Job::None, x.null_u = true, x.ldu = 0; }},
      {"vh null, ldvh 0, no V^H", true,
       [](Args& x) { x.want_vh = false, x.null_vh = true, x.ldvh = 0; }},
      {"e, uhe null without extra columns", true,
       [](Args& x) { x.p = 0, x.null_e = x.null_uhe = true, x.lde = x.lduhe = 0; }},
      {"vh inside u", false, [](Args& x) { x.vh_at_u = 1; }},
      {"s inside u", false, [](Args& x) { x.s_at_u = 1; }},
      {"uhe inside u", false, [](Args& x) { x.uhe_at_u = 1; }},
      {"vh inside u, U not asked for", true, [](Args& x) { x.jobu = Job::None, x.vh_at_u = 1; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Args x;
    row.spoil(x);
    // Buffers large enough for every row's arguments, sentinels everywhere.
    Buffer<T> a(Layout::ColMajor, 9, 9, 0, 0), e(Layout::ColMajor, 9, 9, 0, 1),
        uhe(Layout::ColMajor, 9, 9, 0, 2), u(Layout::ColMajor, 9, 9, 0, 3),
        vh(Layout::ColMajor, 9, 9, 0, 4);
    Rng rng(5);
    for (C& z : a.cells) z = C(T(rng.Signed()), T(rng.Signed()));
    for (C& z : e.cells) z = C(T(rng.Signed()), T(rng.Signed()));
    T s[16];
    std::fill(s, s + 16, T(-7));
    const Buffer<T> a0 = a, e0 = e, uhe0 = uhe, u0 = u, vh0 = vh;
    C* const at_u = u.data() + u.ld;
    T* const s_ptr = x.null_s ? nullptr : x.s_at_u ? reinterpret_cast<T*>(at_u) : s;
    C* const vh_ptr = x.null_vh ? nullptr : x.vh_at_u ? at_u : vh.data();
    C* const uhe_ptr = x.null_uhe ? nullptr : x.uhe_at_u ? at_u : uhe.data();
    const Status st =
        csvd::svd(x.layout, x.jobu, x.want_vh, x.m, x.n, x.null_a ? nullptr : a.data(), x.lda,
                  s_ptr, x.null_u ? nullptr : u.data(), x.ldu, vh_ptr, x.ldvh, x.p,
                  x.null_e ? nullptr : e.data(), x.lde, uhe_ptr, x.lduhe);
    if (row.valid) {
      EXPECT_EQ(st, Status::Ok) << csvd::to_string(st);
      continue;
    }
    EXPECT_EQ(st, Status::InvalidArgument) << csvd::to_string(st);
    EXPECT_TRUE(a.Kept("a", a0, 0) && e.Kept("e", e0, 0) && uhe.Kept("uhe", uhe0, 0) &&
                u.Kept("u", u0, 0) && vh.Kept("vh", vh0, 0));
    for (const T& z : s) EXPECT_TRUE(SameBits(ext(z), ext(-7)));
  }
}

// Storage that no call may touch: pages without any access, so that a single read or write of
// a byte faults at once, in every build (the sanitizers' builds included).
void* Forbidden() {
  static void* const pages = [] {
    void* const p = mmap(nullptr, 1 << 17, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }();
  return pages;
}

constexpr int kExtremes[] = {INT_MAX, INT_MAX - 1, INT_MIN, -1, 0};

// Each integer argument in turn at each extreme, with every other argument valid and every array
// in storage that faults when touched: InvalidArgument, with nothing read or written. The one
// extreme that is valid, p = 0, must be a call that leaves e and uhe alone. Each shape makes every
// leading dimension count (each matrix has three lines or more in both layouts), so that an
// extreme one puts elements beyond the offsets an int reaches; the tall and the wide one have a
// side longer than maxA (the wide one has no extra columns, so lde and lduhe take no part).
TYPED_TEST(CsvdApi, ExtremeIntegersAreRefusedUntouched) {
  using T = TypeParam;
  using C = std::complex<T>;
  ASSERT_NE(Forbidden(), nullptr);
  // Each array at a place of its own, 8 KiB apart, so that the outputs are apart; the one whose
  // leading dimension is extreme at the top, where its span reaches beyond the others.
  const auto slot = [](int k) {
    return reinterpret_cast<C*>(static_cast<unsigned char*>(Forbidden()) + 8192 * k);
  };
  struct Args {
    int m, n, p, lda, ldu, ldvh, lde, lduhe;
  };
  const char* const names[] = {"m", "n", "p", "lda", "ldu", "ldvh", "lde", "lduhe"};
  const struct { int m, n, p; } shapes[] = {{4, 3, 3}, {12, 3, 3}, {3, 12, 0}};
  for (const auto& sh : shapes)
    for (const Layout layout : {Layout::RowMajor, Layout::ColMajor}) {
      const bool rows = layout == Layout::RowMajor;
      for (int which = 0; which < (sh.p > 0 ? 8 : 6); ++which)
        for (const int value : kExtremes) {
          SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) + " " + Name(layout) +
                       " " + names[which] + " = " + std::to_string(value));
          Args x{sh.m,
                 sh.n,
                 sh.p,
                 rows ? sh.n : sh.m,
                 sh.m,
                 sh.n,
                 rows ? sh.p : sh.m,
                 rows ? sh.p : sh.m};
          int* const field[] = {&x.m, &x.n, &x.p, &x.lda, &x.ldu, &x.ldvh, &x.lde, &x.lduhe};
          *field[which] = value;
          if (which == 2 && value == 0) {  // no extra columns: e and uhe are not used
            std::vector<C> a(std::size_t(sh.m * sh.n)), u(std::size_t(sh.m * sh.m)),
                vh(std::size_t(sh.n * sh.n));
            for (std::size_t i = 0; i < a.size(); ++i) a[i] = C(T(i % 9), T(1) - T(i % 4));
            T s[maxA];
            EXPECT_EQ(csvd::svd(layout, Job::Full, true, x.m, x.n, a.data(), x.lda, s, u.data(),
                                x.ldu, vh.data(), x.ldvh, x.p, slot(4), x.lde, slot(5), x.lduhe),
                      Status::Ok);
            continue;
          }
          const int top = 15;
          C *const a = slot(0), *const u = slot(which == 4 ? top : 2),
                   *const vh = slot(which == 5 ? top : 3), *const e = slot(4),
                   *const uhe = slot(which == 7 ? top : 5);
          EXPECT_EQ(
              csvd::svd(layout, Job::Full, true, x.m, x.n, a, x.lda, reinterpret_cast<T*>(slot(1)),
                        u, x.ldu, vh, x.ldvh, x.p, e, x.lde, uhe, x.lduhe),
              Status::InvalidArgument);
        }
    }
}

// U^H E into the storage of E itself, and A's storage reused for U: all input is read before
// anything is written, so the results are those of separate arrays.
TYPED_TEST(CsvdApi, OutputsMayShareAnInputsStorage) {
  using T = TypeParam;
  using C = std::complex<T>;
  const int m = 4, n = 4, p = 3;
  Rng rng(11);
  C a[m * n], e[m * p];
  for (C& z : a) z = C(T(rng.Signed()), T(rng.Signed()));
  for (C& z : e) z = C(T(rng.Signed()), T(rng.Signed()));
  C u[m * m], vh[n * n], uhe[m * p], au[m * n], eu[m * p], vh2[n * n];
  std::copy(a, a + m * n, au);
  std::copy(e, e + m * p, eu);
  T s[maxA], s2[maxA];
  ASSERT_EQ(
      csvd::svd(Layout::ColMajor, Job::Full, true, m, n, a, m, s, u, m, vh, n, p, e, m, uhe, m),
      Status::Ok);
  ASSERT_EQ(
      csvd::svd(Layout::ColMajor, Job::Full, true, m, n, au, m, s2, au, m, vh2, n, p, eu, m, eu, m),
      Status::Ok);
  for (int i = 0; i < m * m; ++i) EXPECT_TRUE(Buffer<T>::SameZ(au[i], u[i])) << "u " << i;
  for (int i = 0; i < m * p; ++i) EXPECT_TRUE(Buffer<T>::SameZ(eu[i], uhe[i])) << "uhe " << i;
}

// Each failure from an input that causes it. NotFinite writes NaN into s and nothing else;
// OutOfRange writes everything.
TYPED_TEST(CsvdApi, EachFailureHasItsStatus) {
  using T = TypeParam;
  using C = std::complex<T>;
  constexpr T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
  constexpr T big = std::numeric_limits<T>::max() / T(1.5);
  struct Row {
    const char* name;
    int m, n, p;
    Status want;
    C a_entry, e_entry;  // every entry of A, of E; (0, 0) gets a_at00 in place of a_entry
    C a_at00;
  };
  // Beyond float's range a double or long double still holds the values: the routine's power
  // of two is taken out of them in T.
  constexpr Status float_range = std::is_same<T, float>::value ? Status::OutOfRange : Status::Ok;
  constexpr T tiny = std::numeric_limits<T>::min() / 1024;  // a subnormal T
  const Row rows[] = {
      {"NaN in A", 3, 2, 1, Status::NotFinite, C(1, 0), C(1, 0), C(nan, 0)},
      {"infinite imaginary part in A", 2, 3, 0, Status::NotFinite, C(1, 0), C(0, 0), C(1, -inf)},
      {"NaN in E", 3, 2, 1, Status::NotFinite, C(1, 0), C(nan, 1), C(1, 0)},
      // The largest singular value, sqrt(6) times the entries, beyond float's range.
      {"values beyond float", 3, 2, 0, float_range, C(T(FLT_MAX) / 2, 0), C(0, 0),
       C(T(FLT_MAX) / 2, 0)},
      {"values beyond T", 3, 2, 0, Status::OutOfRange, C(big, 0), C(0, 0), C(big, 0)},
      // U^H E for E = big (1, 1, 1) beside A = (1, 1, 1)^T has |first row| = sqrt(3) big = 1.15
      // times T's largest value: beyond T's range, and for long double beyond the routine's.
      {"U^H E beyond T", 3, 1, 1, Status::OutOfRange, C(1, 0), C(big, 0), C(1, 0)},
      // The largest value, twice the entries, a float subnormal.
      {"values below float's normal range", 2, 2, 0, float_range, C(T(FLT_MIN) / 1024, 0), C(0, 0),
       C(T(FLT_MIN) / 1024, 0)},
      {"values below T's normal range", 2, 2, 0, Status::OutOfRange, C(tiny, 0), C(0, 0),
       C(tiny, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int m = row.m, n = row.n, k = std::min(m, n);
    const int p = row.p;
    C a[maxA * maxA], e[maxA * maxA], u[maxA * maxA], vh[maxA * maxA], uhe[maxA * maxA];
    const C mark(-3, 5);
    std::fill(a, a + m * n, row.a_entry);
    std::fill(e, e + m * p, row.e_entry);
    a[0] = row.a_at00;
    for (C* x : {u, vh, uhe}) std::fill(x, x + maxA * maxA, mark);
    T s[maxA];
    const Status st =
        csvd::svd(Layout::ColMajor, Job::Full, true, m, n, a, m, s, u, m, vh, n, p, e, m, uhe, m);
    EXPECT_EQ(st, row.want) << csvd::to_string(st);
    if (st == Status::Ok) {  // A is c times a matrix of ones: s[0] = c sqrt(m n), the rest 0
      const T want = std::abs(row.a_entry) * std::sqrt(T(m * n));
      EXPECT_LE(std::abs(s[0] - want), want * T(4 * 0x1p-24)) << s[0] << " against " << want;
    }
    const bool written = row.want != Status::NotFinite;
    for (int i = 0; i < k; ++i) EXPECT_EQ(std::isnan(s[i]), !written) << "s[" << i << "]";
    for (int i = 0; i < m * m; ++i) EXPECT_EQ(Buffer<T>::SameZ(u[i], mark), !written);
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(Buffer<T>::SameZ(vh[i], mark), !written);
    for (int i = 0; i < m * p; ++i) EXPECT_EQ(Buffer<T>::SameZ(uhe[i], mark), !written);
  }
}

// Every cell of the guarded arrays, guards included, has the same bits in both.
::testing::AssertionResult SameCells(const Guarded& x, const Guarded& y) {
  const std::string diff = csvd_check::FirstDifference(x, y, csvd_check::Nothing(), false);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

// The fixed-array form: CSVD's limits and overlapping arrays are InvalidArgument with nothing
// written; otherwise CSVD's effect on every cell, and the cause of a false result named.
TEST(CsvdStatusForm, SameEffectAsCsvdAndTheCauseOfFalse) {
  const ext huge = 0x1p16000L, tiny = 0x1p-16000L, top = 0x1.8p16383L;
  const ext nan = std::numeric_limits<ext>::quiet_NaN();
  const struct {
    const char* name;
    Call c;
    ext a_scale, e_entry, a00;  // A = a_scale * uniform, E all e_entry; a00 != 0 replaces A(0, 0)
    Status want;
  } rows[] = {
      {"ordinary", {5, 3, 2, 5, 3}, 1, 0.5L, 0, Status::Ok},
      {"values only", {4, 4, 0, 0, 0}, 1, 0, 0, Status::Ok},
      {"n above m", {3, 4, 0, 3, 4}, 1, 0, 0, Status::InvalidArgument},
      {"nu between 0 and n", {5, 3, 0, 2, 3}, 1, 0, 0, Status::InvalidArgument},
      {"NaN entry", {4, 2, 1, 4, 2}, 1, 0.5L, nan, Status::NotFinite},
      {"values beyond float", {3, 3, 0, 3, 3}, huge, 0, 0, Status::OutOfRange},
      {"values below float", {3, 3, 0, 3, 3}, tiny, 0, 0, Status::OutOfRange},
      {"U^H E beyond long double", {3, 1, 1, 3, 1}, 0, top, 1, Status::OutOfRange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Call& c = row.c;
    Rng rng(8);
    Matrix x = Uniform(rng, c.m, c.n);
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.n; ++j) x.e[i][j] *= row.a_scale;
      if (row.a_scale == 0) x.e[i][0] = 1;  // A = (1, ..., 1)^T: U^H E sums E's column
      for (int j = c.n; j < c.n + c.p; ++j) x.e[i][j] = row.e_entry;
    }
    if (row.a00 != 0 && row.a_scale != 0) x.e[0][0] = row.a00;
    Guarded g, h;
    g.Fill(x, c, true);
    h.Fill(x, c, true);
    const bool ok = CSVD(g.A(), c.m, c.n, c.p, c.nu, c.nv, g.S(), g.U(), g.V());
    const Status st = csvd::svd(h.A(), c.m, c.n, c.p, c.nu, c.nv, h.S(), h.U(), h.V());
    EXPECT_EQ(st, row.want) << csvd::to_string(st);
    EXPECT_EQ(ok, st == Status::Ok);
    EXPECT_TRUE(SameCells(h, g));
  }
}

TEST(CsvdStatusForm, OverlappingArraysAreRejectedUntouched) {
  const Call c{5, 4, 2, 5, 4};
  Rng rng(3);
  const Matrix x = Uniform(rng, c.m, c.n + c.p);
  const struct {
    const char* name;
    int u_from, v_from;  // 0: its own array; 1: a's; 2: u's
    bool s_in_a;
  } rows[] = {{"u is v", 0, 2, false},
              {"v starts in a's last row", 0, 1, false},
              {"u is a", 1, 0, false},
              {"s in a", 0, 0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Guarded g;
    g.Fill(x, c, true);
    const Guarded g0 = g;
    Complex(*a)[maxA] = g.A();
    Complex(*u)[maxA] = row.u_from == 1 ? a : g.U();
    Complex(*v)[maxA] = row.v_from == 1 ? a + (c.m - 1) : row.v_from == 2 ? u : g.V();
    float* s = row.s_in_a ? reinterpret_cast<float*>(&a[2][1]) : g.S();
    EXPECT_EQ(csvd::svd(a, c.m, c.n, c.p, c.nu, c.nv, s, u, v), Status::InvalidArgument);
    EXPECT_TRUE(SameCells(g, g0));
  }
}

// Regions in one array that share no byte are CSVD's business: U beside A's columns, in the
// same rows, is a call like any other, with CSVD's effect on every cell.
TEST(CsvdStatusForm, ArraysApartInOneBufferAreACall) {
  const Call c{5, 2, 1, 5, 2};  // a's region is columns 0..2, u's its columns 3..7
  Rng rng(5);
  const Matrix x = Uniform(rng, c.m, c.n + c.p);
  Guarded g, h;
  g.Fill(x, c, true);
  h.Fill(x, c, true);
  const auto beside = [&c](Guarded& w) {
    return reinterpret_cast<Complex(*)[maxA]>(&w.A()[0][c.n + c.p]);
  };
  const bool ok = CSVD(g.A(), c.m, c.n, c.p, c.nu, c.nv, g.S(), beside(g), g.V());
  const Status st = csvd::svd(h.A(), c.m, c.n, c.p, c.nu, c.nv, h.S(), beside(h), h.V());
  EXPECT_TRUE(ok);
  EXPECT_EQ(st, Status::Ok) << csvd::to_string(st);
  EXPECT_TRUE(SameCells(h, g));
}

// The fixed-array forms, CSVD and its status form, with each integer at each extreme and every
// array in storage that faults when touched: refused untouched, on an 8-row shape and a 12-row
// one. nu = 0 and nv = 0 are valid and leave u and v alone; the call then runs on real arrays for
// a and s.
TEST(CsvdStatusForm, ExtremeIntegersAreRefusedUntouched) {
  ASSERT_NE(Forbidden(), nullptr);
  auto* const none = static_cast<Complex(*)[maxA]>(Forbidden());
  float* const none_s = static_cast<float*>(Forbidden());
  const char* const names[] = {"m", "n", "p", "nu", "nv"};
  constexpr int kRows = 12;
  const int bases[][5] = {{3, 2, 2, 3, 2}, {kRows, 3, 2, maxA, 3}};  // m, n, p, nu, nv
  for (const auto& base : bases)
    for (int which = 0; which < 5; ++which)
      for (const int value : kExtremes) {
        SCOPED_TRACE(std::to_string(base[0]) + " rows, " + names[which] + " = " +
                     std::to_string(value));
        int x[5];
        std::copy(base, base + 5, x);
        x[which] = value;
        if (which >= 3 && value == 0) {
          Rng rng(3);
          Complex a[kRows][maxA], b[kRows][maxA], w[kRows][maxA];
          for (int i = 0; i < x[0]; ++i)
            for (int j = 0; j < x[1] + x[2]; ++j) a[i][j] = b[i][j] = rng.Entry();
          float s[maxA], t[maxA];
          Complex(*const u)[maxA] = which == 3 ? none : w;
          Complex(*const v)[maxA] = which == 4 ? none : w;
          EXPECT_TRUE(CSVD(a, x[0], x[1], x[2], x[3], x[4], s, u, v));
          EXPECT_EQ(csvd::svd(b, x[0], x[1], x[2], x[3], x[4], t, u, v), Status::Ok);
          continue;
        }
        EXPECT_FALSE(CSVD(none, x[0], x[1], x[2], x[3], x[4], none_s, none, none));
        EXPECT_EQ(csvd::svd(none, x[0], x[1], x[2], x[3], x[4], none_s, none, none),
                  Status::InvalidArgument);
      }
}

TEST(CsvdStatus, EveryStatusHasItsOwnText) {
  const Status all[] = {Status::Ok,         Status::InvalidArgument,
                        Status::NotFinite,  Status::NoConvergence,
                        Status::OutOfRange, Status::NoMemory};
  for (const Status x : all)
    for (const Status y : all)
      if (x != y) {
        EXPECT_STRNE(csvd::to_string(x), csvd::to_string(y));
      }
}

}  // namespace
}  // namespace csvd_test
