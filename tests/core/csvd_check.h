// What every check of CSVD's results shares, with no test framework: bit comparison, seeded
// inputs, the arrays of one call with guard cells, column-sum norms and the ratios built on them
// in units of single precision's roundoff, and the whole check of a result reported as true. The
// tests (through GoogleTest adapters), the fuzzer and the accuracy tool all use it.
//
// Matrices are read through accessors at(i, j) -> Complex, so that the fixed row-major arrays of
// CSVD and the column-major vectors of the accuracy tool share one piece of arithmetic.
#pragma once
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "svd/csvd.h"

namespace csvd_check {

using ext = long double;
constexpr ext kUlp = 0x1p-24L;  // single's unit roundoff: LAPACK's SLAMCH('E')
constexpr ext kThresh = 50;     // a ratio at or above this fails, as in LAPACK's test suite

// One call's integer arguments.
struct Args {
  int m, n, p, nu, nv;
};

// The limits of the header for arrays of `rows` rows (the checks' own arrays have maxA), stated
// again independently of the routine.
inline bool WithinLimits(const Args& g, int rows = maxA) {
  return g.n >= 1 && g.n <= maxA && g.n <= g.m && g.m <= rows && g.p >= 0 && g.p <= maxA - g.n &&
         (g.nu == 0 || (g.nu >= g.n && g.nu <= g.m && g.nu <= maxA)) && (g.nv == 0 || g.nv == g.n);
}

// ---------------------------------------------------------------------------------------------
// Bits.

// Equal as values, signs of zero included; any two NaNs count as equal. Never memcmp: a long
// double has 6 bytes of padding.
inline bool SameBits(ext x, ext y) {
  return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}
inline bool SameBits(float x, float y) {
  return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}
inline bool SameBits(const Complex& x, const Complex& y) {
  return SameBits(x.real(), y.real()) && SameBits(x.imag(), y.imag());
}

// A long double's value lives in 10 bytes: the 64-bit mantissa, then sign and exponent. The
// other bytes are padding and are never read.
struct ExtBits {
  std::uint16_t top;  // sign and exponent
  std::uint64_t mantissa;
};
inline ExtBits BitsOf(ext x) {
  unsigned char bytes[sizeof(ext)];
  std::memcpy(bytes, &x, sizeof x);
  ExtBits b;
  std::memcpy(&b.mantissa, bytes, 8);
  std::memcpy(&b.top, bytes + 8, 2);
  return b;
}

// The bits, then the value.
inline std::string Hex(ext x) {
  const ExtBits b = BitsOf(x);
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64 " (%Lg)", b.top, b.mantissa, x);
  return text;
}
inline std::string Hex(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  char text[40];
  std::snprintf(text, sizeof text, "%08" PRIx32 " (%g)", bits, static_cast<double>(x));
  return text;
}
inline std::string Hex(const Complex& x) { return Hex(x.real()) + " " + Hex(x.imag()); }

// Non-finite by arithmetic, so that invalid x87 encodings (unnormals) count as NaN, as every
// operation on them makes one.
inline bool Finite(ext x) { return x - x == 0; }

// Numbers from raw generator bits, so that every compiler and library sees the same numbers.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double Unit() { return static_cast<double>(g_() >> 11) * 0x1p-53; }  // [0, 1)
  double Signed() { return 2 * Unit() - 1; }                           // [-1, 1)
  Complex Entry() {  // the real part drawn first: C++ leaves the order of arguments open
    const double re = Signed();
    return Complex(re, Signed());
  }

 private:
  std::mt19937_64 g_;
};

// ---------------------------------------------------------------------------------------------
// Norms and ratios.

using Block = Complex[maxA][maxA];

// Element (i, col0 + j) of a fixed array, as an accessor.
inline auto Cells(const Complex x[][maxA], int col0 = 0) {
  return [x, col0](int i, int j) { return x[i][col0 + j]; };
}

// Column-sum norm |X|_1 of the rows x cols matrix X.
template <class X>
ext ColumnSumNorm(int rows, int cols, X x) {
  ext big = 0;
  for (int j = 0; j < cols; ++j) {
    ext sum = 0;
    for (int i = 0; i < rows; ++i) sum += std::abs(Complex(x(i, j)));
    if (!(sum <= big)) big = sum;  // unlike std::max, keeps a NaN, which then fails the check
  }
  return big;
}

// num / (scale size ulp): a ratio that stays O(1) for a correct single-precision result. A zero
// scale demands a zero num; a NaN stays NaN and fails every comparison with kThresh.
inline ext Ratio(ext num, ext scale, ext size) {
  if (scale == 0) return num == 0 ? 0 : HUGE_VALL;
  return num / (scale * size * kUlp);
}

// |X - Y^H Z|_1 over rows x cols, each entry a sum of k products; any size.
template <class X, class Y, class Z>
ext AdjointDefect(int k, int rows, int cols, X x, Y y, Z z) {
  return ColumnSumNorm(rows, cols, [&](int i, int j) {
    Complex sum = x(i, j);
    for (int r = 0; r < k; ++r) sum -= std::conj(Complex(y(r, i))) * Complex(z(r, j));
    return sum;
  });
}

// |I - X^H X|_1 over the first cols columns of the rows-row matrix X.
template <class X>
ext UnitaryDefect(int rows, int cols, X x) {
  const auto identity = [](int i, int j) { return i == j ? Complex(1) : Complex(0); };
  return AdjointDefect(rows, cols, cols, identity, x, x);
}

// |A - U S V^H|_1 for the m-by-n A, with s(k) the k-th singular value and the first n columns of
// u and v; any size.
template <class A, class S, class U, class V>
ext ResidualNorm(int m, int n, A a, S s, U u, V v) {
  return ColumnSumNorm(m, n, [&](int i, int j) {
    Complex sum = a(i, j);
    for (int k = 0; k < n; ++k) sum -= Complex(u(i, k)) * ext(s(k)) * std::conj(Complex(v(j, k)));
    return sum;
  });
}

// The first k at which s(0..n-1) stops being non-negative and non-increasing (a NaN stops it),
// or n.
template <class S>
int FirstDisorder(int n, S s) {
  for (int k = 0; k < n; ++k)
    if (!(s(k) >= 0) || (k > 0 && !(s(k) <= s(k - 1)))) return k;
  return n;
}

// The largest modulus of a real or imaginary part in rows 0..m-1, columns j0..j1-1.
inline ext MaxPart(const Complex a[][maxA], int m, int j0, int j1) {
  ext big = 0;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j)
      big = std::max({big, std::fabs(a[i][j].real()), std::fabs(a[i][j].imag())});
  return big;
}

inline bool AllFinite(const Complex a[][maxA], int m, int cols) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j)
      if (!Finite(a[i][j].real()) || !Finite(a[i][j].imag())) return false;
  return true;
}

// The power of two that brings big into [1, 2); 0 for zero. Applied with scalbn, never as a
// factor: for a denormal big the factor itself would overflow.
inline int UnitExponent(ext big) { return big == 0 ? 0 : -std::ilogb(big); }
inline Complex Scaled(const Complex& x, int e) {
  return Complex(std::scalbn(x.real(), e), std::scalbn(x.imag(), e));
}

// ---------------------------------------------------------------------------------------------
// The arrays of one call.

// Distinct finite values, one for each array (0 a, 1 u, 2 v) and cell, so that a stray write of
// any value shows.
inline Complex Sentinel(int array, int cell) {
  return Complex(-0x1.5a5ap+61L - cell - 256 * array, 0x1p-64L * (cell + 3 + 256 * array));
}
inline float SentinelS(int cell) { return -0x1.abcp+20f - static_cast<float>(cell); }

// Each matrix has a guard row above row 0 and below row maxA - 1, s a guard entry on either side;
// the routine is handed the address of row 0 and of entry 0.
struct Arrays {
  static constexpr int kRows = maxA + 2;
  Complex a[kRows][maxA], u[kRows][maxA], v[kRows][maxA];
  float s[maxA + 2];

  Complex (*A())[maxA] { return &a[1]; }
  Complex (*U())[maxA] { return &u[1]; }
  Complex (*V())[maxA] { return &v[1]; }
  float* S() { return &s[1]; }
  const Complex (*A() const)[maxA] { return &a[1]; }
  const Complex (*U() const)[maxA] { return &u[1]; }
  const Complex (*V() const)[maxA] { return &v[1]; }
  const float* S() const { return &s[1]; }

  // A sentinel in every cell, guards included.
  void FillSentinels() {
    for (int row = 0; row < kRows; ++row)
      for (int j = 0; j < maxA; ++j) {
        const int cell = row * maxA + j;
        a[row][j] = Sentinel(0, cell);
        u[row][j] = Sentinel(1, cell);
        v[row][j] = Sentinel(2, cell);
      }
    for (int k = 0; k < maxA + 2; ++k) s[k] = SentinelS(k);
  }

  bool Decompose(const Args& g) { return CSVD(A(), g.m, g.n, g.p, g.nu, g.nv, S(), U(), V()); }
};

// Rows [0, rows) and columns [col0, cols) of a matrix, entries [0, s) of s.
struct Region {
  int rows, cols, col0 = 0;
};
struct Writable {
  Region a, u, v;
  int s;
};
// Where a call may write.
inline Writable WritesOf(const Args& g) {
  return {{g.m, g.n + g.p}, {g.m, g.nu}, {g.n, g.nv}, g.n};
}
inline Writable SOnly(const Args& g) { return {{0, 0}, {0, 0}, {0, 0}, g.n}; }
inline Writable Nothing() { return {{0, 0}, {0, 0}, {0, 0}, 0}; }

// The first cell inside (inside) or outside (!inside) the regions of w, guard cells included,
// where x and y differ in their bits, as text; "" when there is none.
inline std::string FirstDifference(const Arrays& x, const Arrays& y, const Writable& w,
                                   bool inside) {
  const auto in = [](const Region& r, int i, int j) {
    return i >= 0 && i < r.rows && j >= r.col0 && j < r.cols;
  };
  const struct {
    const char* name;
    const Complex (*want)[maxA];
    const Complex (*got)[maxA];
    Region r;
  } mats[] = {{"a", x.A(), y.A(), w.a}, {"u", x.U(), y.U(), w.u}, {"v", x.V(), y.V(), w.v}};
  for (const auto& mat : mats)
    for (int i = -1; i <= maxA; ++i)
      for (int j = 0; j < maxA; ++j)
        if (in(mat.r, i, j) == inside && !SameBits(mat.want[i][j], mat.got[i][j]))
          return std::string(mat.name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "] " +
                 Hex(mat.got[i][j]) + ", not " + Hex(mat.want[i][j]);
  for (int k = -1; k <= maxA; ++k)
    if ((k >= 0 && k < w.s) == inside && !SameBits(x.S()[k], y.S()[k]))
      return "s[" + std::to_string(k) + "] " + Hex(y.S()[k]) + ", not " + Hex(x.S()[k]);
  return "";
}

// The first cell outside the writable regions whose value changed, as text; "" when none did.
inline std::string FirstStrayWrite(const Arrays& before, const Arrays& after, const Writable& w) {
  return FirstDifference(before, after, w, false);
}

// ---------------------------------------------------------------------------------------------
// The check of a result.

// |G - diag(sigma^2)|_1 for a cols x cols Gram matrix G, in units of norm^2 * kUlp * size.
inline ext GramRatio(const Block& g, int cols, const ext sigma[], int n, ext norm, ext size) {
  const auto d = [&](int i, int j) {
    return g[i][j] - (i == j && i < n ? Complex(sigma[i] * sigma[i]) : Complex(0));
  };
  return Ratio(ColumnSumNorm(cols, cols, d), norm * norm, size);
}

// "" when the outputs in f of a call with arguments g that returned true form a decomposition
// of the original a0: s non-negative, non-increasing and in float's range; the formed columns of
// U and V orthonormal; A = U S V^H (or, with only one of U and V formed, the Gram matrices that it
// implies); the sums of s^2 and of s^4 equal to |A|_F^2 and |A^H A|_F^2; and the extra columns
// equal to U^H E in the rows of the formed columns of U, the other rows keeping each column's
// length. Otherwise the first property that fails. This looks at f alone; CheckDecomposition
// also holds an f without all of U and V to the call that forms them.
inline std::string CheckProperties(const Args& g, const Complex a0[][maxA], const Arrays& f) {
  const int m = g.m, n = g.n, np = g.n + g.p;
  const float* s = f.S();
  const Complex(*u)[maxA] = f.U();
  const Complex(*v)[maxA] = f.V();
  const ext size = std::max(m, n);
  char buf[128];
  auto failed = [&buf](const char* what, ext ratio) {
    std::snprintf(buf, sizeof buf, "%s: ratio %Lg", what, ratio);
    return std::string(buf);
  };

  int bad = 0;
  while (bad < n && std::isfinite(s[bad])) ++bad;
  bad = std::min(bad, FirstDisorder(n, [s](int k) { return s[k]; }));
  if (bad < n) {
    std::snprintf(buf, sizeof buf, "s not finite, non-negative and non-increasing at s[%d] = %g",
                  bad, static_cast<double>(s[bad]));
    return buf;
  }
  if (s[0] != 0 && !std::isnormal(s[0])) return "largest singular value subnormal";

  // Every ratio is invariant under one power-of-two scale of A and s; scaled, nothing overflows.
  const int scale = UnitExponent(MaxPart(a0, m, 0, n));
  Block A{};
  ext sigma[maxA]{};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) A[i][j] = Scaled(a0[i][j], scale);
  for (int k = 0; k < n; ++k) sigma[k] = std::scalbn(ext(s[k]), scale);
  const ext anorm = ColumnSumNorm(m, n, Cells(A));

  ext frob = 0, ssq = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) frob += std::norm(A[i][j]);
  for (int k = 0; k < n; ++k) ssq += sigma[k] * sigma[k];
  ext r = Ratio(std::fabs(frob - ssq), frob, size);
  if (!(r < kThresh)) return failed("sum of s^2 against |A|_F^2", r);
  // Values with the right sum of squares can still be wrong (the sorted column lengths of A, for
  // one); the sum of fourth powers is |A^H A|_F^2, which the column lengths reach only when the
  // columns are orthogonal. An error d in every value moves it by at most 4 d |A|_2 |A|_F^2, so
  // against |A|_F^4 it stays within a small multiple of the sum of squares' own ratio.
  ext gram2 = 0, s4 = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      Complex gij = 0;
      for (int k = 0; k < m; ++k) gij += std::conj(A[k][i]) * A[k][j];
      gram2 += std::norm(gij);
    }
  for (int k = 0; k < n; ++k) s4 += sigma[k] * sigma[k] * (sigma[k] * sigma[k]);
  r = Ratio(std::fabs(gram2 - s4), frob * frob, size);
  if (!(r < kThresh)) return failed("sum of s^4 against |A^H A|_F^2", r);

  if (g.nu > 0 && !((r = Ratio(UnitaryDefect(m, g.nu, Cells(u)), 1, size)) < kThresh))
    return failed("U not orthonormal", r);
  if (g.nv > 0 && !((r = Ratio(UnitaryDefect(n, g.nv, Cells(v)), 1, size)) < kThresh))
    return failed("V not orthonormal", r);

  Block w{};
  if (g.nu > 0 && g.nv > 0) {  // A - U S V^H
    const auto sk = [&sigma](int k) { return sigma[k]; };
    r = Ratio(ResidualNorm(m, n, Cells(A), sk, Cells(u), Cells(v)), anorm, size);
    if (!(r < kThresh)) return failed("A - U S V^H", r);
  } else if (g.nu > 0) {  // (U^H A)(U^H A)^H = diag(s^2, 0)
    for (int i = 0; i < g.nu; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k) w[i][j] += std::conj(u[k][i]) * A[k][j];
    Block gram{};
    for (int i = 0; i < g.nu; ++i)
      for (int j = 0; j < g.nu; ++j)
        for (int k = 0; k < n; ++k) gram[i][j] += w[i][k] * std::conj(w[j][k]);
    r = GramRatio(gram, g.nu, sigma, n, anorm, size);
    if (!(r < kThresh)) return failed("Gram matrix of U^H A", r);
  } else if (g.nv > 0) {  // (A V)^H (A V) = diag(s^2)
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) w[i][j] += A[i][k] * v[k][j];
    Block gram{};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k) gram[i][j] += std::conj(w[k][i]) * w[k][j];
    r = GramRatio(gram, n, sigma, n, anorm, size);
    if (!(r < kThresh)) return failed("Gram matrix of A V", r);
  }

  if (g.p == 0) return "";
  // E is judged where it stays clear of the ends of the extended range, both as given and as it
  // would stand under A's power of two (2^-ilogb of A's largest part, when that lies outside
  // [2^-20, 2^20]): its products with A's parts must not overflow, and an extended subnormal
  // keeps fewer bits than a float. The routine itself moves a column's power of two where A's
  // would take it past 2^+-16000, so this skips more than the routine needs; it is kept as the
  // check has always judged E.
  const ext ebig = MaxPart(a0, m, n, np);
  if (ebig != 0) {
    const ext abig = MaxPart(a0, m, 0, n);
    const int routine = abig != 0 && (abig < 0x1p-20L || abig > 0x1p20L) ? scale : 0;
    const int e = std::ilogb(ebig);
    constexpr int kClear = 16340;
    if (std::abs(e) > kClear || std::abs(e + routine) > kClear) return "";
  }
  const int escale = UnitExponent(ebig);
  Block E0{}, E{};
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j) {
      E0[i][j - n] = Scaled(a0[i][j], escale);
      E[i][j - n] = Scaled(f.A()[i][j], escale);
    }
  const ext enorm = ColumnSumNorm(m, g.p, Cells(E0));
  for (int j = 0; j < g.p; ++j) {  // U is unitary: every column keeps its length
    ext before = 0, after = 0;
    for (int i = 0; i < m; ++i) before += std::norm(E0[i][j]), after += std::norm(E[i][j]);
    r = Ratio(std::fabs(after - before), enorm * enorm, size);
    if (!(r < kThresh)) return failed("length of an extra column", r);
  }
  if (g.nu > 0) {  // rows 0..nu-1 of the result are the formed columns of U times E
    r = Ratio(AdjointDefect(m, g.nu, g.p, Cells(E), Cells(u), Cells(E0)), enorm, size);
    if (!(r < kThresh)) return failed("extra columns against U^H E", r);
  }
  return "";
}

// "" when the call that forms all of U and V, on the same a0, returns the same result and the
// same bits in everything the call g wrote but the reflection vectors: s, U^H E, the formed
// columns of U, V. Otherwise the first difference. full receives that call's arrays.
inline std::string SameAsFullCall(const Args& g, const Complex a0[][maxA], const Arrays& f, bool ok,
                                  Arrays& full) {
  full.FillSentinels();
  for (int i = 0; i < g.m; ++i)
    for (int j = 0; j < g.n + g.p; ++j) full.A()[i][j] = a0[i][j];
  const bool full_ok = full.Decompose({g.m, g.n, g.p, g.m, g.n});
  if (full_ok != ok)
    return std::string("returned ") + (ok ? "true" : "false") + ", with U and V formed " +
           (full_ok ? "true" : "false");
  const Writable outputs{{g.m, g.n + g.p, g.n}, {g.m, g.nu}, {g.n, g.nv}, g.n};
  const std::string diff = FirstDifference(full, f, outputs, true);
  return diff.empty() ? "" : "not as with U and V formed: " + diff;
}

// CheckProperties, and where U or V was not formed, the same bits as the call that forms both,
// whose outputs must pass CheckProperties too: without U the values and U^H E are judged only
// through invariants that wrong values or an untransformed E can keep, the full call checks them
// against U and V themselves.
inline std::string CheckDecomposition(const Args& g, const Complex a0[][maxA], const Arrays& f) {
  if (std::string wrong = CheckProperties(g, a0, f); !wrong.empty()) return wrong;
  if (g.nu == g.m && g.nv == g.n) return "";
  Arrays full;
  if (std::string diff = SameAsFullCall(g, a0, f, true, full); !diff.empty()) return diff;
  const std::string wrong = CheckProperties({g.m, g.n, g.p, g.m, g.n}, a0, full);
  return wrong.empty() ? "" : "with U and V formed, " + wrong;
}

}  // namespace csvd_check
