// Shared by the hostile-input tests and the fuzzer: the arrays of one CSVD call with guard cells
// around every region the routine may write, and the properties that every result reported as
// true must have, as ratios in units of single precision's roundoff.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "svd/csvd.h"

namespace csvd_check {

using ext = long double;
constexpr ext kUlp = 0x1p-24L;  // single's unit roundoff: LAPACK's SLAMCH('E')
constexpr ext kThresh = 50;     // a ratio at or above this fails

struct Args {
  int m, n, p, nu, nv;
};

// The limits of the header, stated again independently of the routine.
inline bool WithinLimits(const Args& g) {
  return g.n >= 1 && g.n <= g.m && g.m <= maxA && g.p >= 0 && g.p <= maxA - g.n &&
         (g.nu == 0 || (g.nu >= g.n && g.nu <= g.m)) && (g.nv == 0 || g.nv == g.n);
}

// Equal as values, signs of zero included; any two NaNs count as equal. Never memcmp: a long
// double has 6 bytes of padding.
inline bool Same(ext x, ext y) {
  return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}
inline bool Same(const Complex& x, const Complex& y) {
  return Same(x.real(), y.real()) && Same(x.imag(), y.imag());
}

// Non-finite by arithmetic, so that invalid x87 encodings (unnormals) count as NaN, as every
// operation on them makes one.
inline bool Finite(ext x) { return x - x == 0; }

// The arrays of one call. Each matrix has a guard row above row 0 and below row maxA - 1, s has a
// guard entry on either side; the routine is handed the address of row 0 and of entry 0.
struct Frame {
  static constexpr int kRows = maxA + 2;
  Complex a_[kRows][maxA], u_[kRows][maxA], v_[kRows][maxA];
  float s_[maxA + 2];

  Complex (*a())[maxA] { return a_ + 1; }
  Complex (*u())[maxA] { return u_ + 1; }
  Complex (*v())[maxA] { return v_ + 1; }
  float* s() { return s_ + 1; }
  const Complex (*a() const)[maxA] { return a_ + 1; }
  const Complex (*u() const)[maxA] { return u_ + 1; }
  const Complex (*v() const)[maxA] { return v_ + 1; }
  const float* s() const { return s_ + 1; }

  // Distinct finite sentinels in every cell, so that a stray write of any value shows.
  void FillSentinels() {
    for (int i = 0; i < kRows; ++i)
      for (int j = 0; j < maxA; ++j) {
        a_[i][j] = Complex(-1000.25L - i, 2000.5L + j);
        u_[i][j] = Complex(-3000.75L - i, 4000.125L + j);
        v_[i][j] = Complex(-5000.5L - i, 6000.25L + j);
      }
    for (int k = 0; k < maxA + 2; ++k) s_[k] = -7000.5f - static_cast<float>(k);
  }

  bool Call(const Args& g) { return CSVD(a(), g.m, g.n, g.p, g.nu, g.nv, s(), u(), v()); }
};

// Cells [0, rows) x [0, cols) of a matrix, entries [0, s) of s: where a call may write.
struct Region {
  int rows, cols;
};
struct Writable {
  Region a, u, v;
  int s;
};
inline Writable WritesOf(const Args& g) {
  return {{g.m, g.n + g.p}, {g.m, g.nu}, {g.n, g.nv}, g.n};
}
inline Writable SOnly(const Args& g) { return {{0, 0}, {0, 0}, {0, 0}, g.n}; }
inline Writable Nothing() { return {{0, 0}, {0, 0}, {0, 0}, 0}; }

// The first cell outside the writable regions whose value changed, as text; "" when none did.
inline std::string FirstStrayWrite(const Frame& before, const Frame& after, const Writable& w) {
  char buf[96];
  auto in = [](const Region& r, int i, int j) { return i >= 0 && i < r.rows && j < r.cols; };
  const struct {
    const char* name;
    const Complex (*x)[maxA];
    const Complex (*y)[maxA];
    Region r;
  } mats[] = {{"a", before.a(), after.a(), w.a},
              {"u", before.u(), after.u(), w.u},
              {"v", before.v(), after.v(), w.v}};
  for (const auto& mat : mats)
    for (int i = -1; i <= maxA; ++i)
      for (int j = 0; j < maxA; ++j)
        if (!in(mat.r, i, j) && !Same(mat.x[i][j], mat.y[i][j])) {
          std::snprintf(buf, sizeof buf, "%s[%d][%d] changed to (%Lg, %Lg)", mat.name, i, j,
                        mat.y[i][j].real(), mat.y[i][j].imag());
          return buf;
        }
  for (int k = -1; k <= maxA; ++k)
    if ((k < 0 || k >= w.s) && !Same(before.s()[k], after.s()[k])) {
      std::snprintf(buf, sizeof buf, "s[%d] changed to %g", k, static_cast<double>(after.s()[k]));
      return buf;
    }
  return "";
}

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

// Column-sum norm of the rows x cols block of x.
template <class M>
ext Norm1(const M& x, int rows, int cols) {
  ext big = 0;
  for (int j = 0; j < cols; ++j) {
    ext sum = 0;
    for (int i = 0; i < rows; ++i) sum += std::abs(x[i][j]);
    if (!(sum <= big)) big = sum;  // unlike std::max, keeps a NaN, which then fails the check
  }
  return big;
}

// num / den, where a zero den demands a zero num; NaN stays NaN and fails every check.
inline ext Ratio(ext num, ext den) {
  if (den == 0) return num == 0 ? 0 : HUGE_VALL;
  return num / den;
}

using Block = Complex[maxA][maxA];

// |I - X^H X|_1 over the first cols columns (rows rows each), in units of kUlp * size.
inline ext UnitaryRatio(const Complex x[][maxA], int rows, int cols, ext size) {
  Block d{};
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j) {
      Complex sum = i == j ? Complex(1) : Complex(0);
      for (int k = 0; k < rows; ++k) sum -= std::conj(x[k][i]) * x[k][j];
      d[i][j] = sum;
    }
  return Norm1(d, cols, cols) / (size * kUlp);
}

// |G - diag(sigma^2)|_1 for a cols x cols Gram matrix G, in units of norm^2 * kUlp * size.
inline ext GramRatio(const Block& g, int cols, const ext sigma[], int n, ext norm, ext size) {
  Block d{};
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j)
      d[i][j] = g[i][j] - (i == j && i < n ? Complex(sigma[i] * sigma[i]) : Complex(0));
  return Ratio(Norm1(d, cols, cols), norm * norm * size * kUlp);
}

// "" when the outputs of a call that returned true, on arguments within the limits and the
// original a0, form a decomposition: s non-negative, non-increasing and in float's range; the
// formed columns of U and V orthonormal; A = U S V^H (or, with only one of U and V formed, the
// Gram matrices that it implies); the sum of s^2 equal to |A|_F^2; and the extra columns equal
// to U^H E, where they can be compared. Otherwise the first property that fails.
inline std::string CheckDecomposition(const Args& g, const Complex a0[][maxA], const Frame& f) {
  const int m = g.m, n = g.n, np = g.n + g.p;
  const float* s = f.s();
  const Complex(*u)[maxA] = f.u();
  const Complex(*v)[maxA] = f.v();
  const ext size = std::max(m, n);
  char buf[128];
  auto failed = [&buf](const char* what, ext ratio) {
    std::snprintf(buf, sizeof buf, "%s: ratio %Lg", what, ratio);
    return std::string(buf);
  };

  for (int k = 0; k < n; ++k)
    if (!std::isfinite(s[k]) || !(s[k] >= 0) || (k > 0 && s[k] > s[k - 1])) {
      std::snprintf(buf, sizeof buf, "s not finite, non-negative and non-increasing at s[%d] = %g",
                    k, static_cast<double>(s[k]));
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
  const ext anorm = Norm1(A, m, n);

  ext frob = 0, ssq = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) frob += std::norm(A[i][j]);
  for (int k = 0; k < n; ++k) ssq += sigma[k] * sigma[k];
  ext r = Ratio(std::fabs(frob - ssq), frob * size * kUlp);
  if (!(r < kThresh)) return failed("sum of s^2 against |A|_F^2", r);

  if (g.nu > 0 && !((r = UnitaryRatio(u, m, g.nu, size)) < kThresh))
    return failed("U not orthonormal", r);
  if (g.nv > 0 && !((r = UnitaryRatio(v, n, g.nv, size)) < kThresh))
    return failed("V not orthonormal", r);

  Block w{};
  if (g.nu > 0 && g.nv > 0) {  // A - U S V^H
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        Complex sum = A[i][j];
        for (int k = 0; k < n; ++k) sum -= u[i][k] * sigma[k] * std::conj(v[j][k]);
        w[i][j] = sum;
      }
    r = Ratio(Norm1(w, m, n), anorm * size * kUlp);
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
  // E is judged where it stays clear of the ends of the extended range, both as given and as
  // the routine scales it along with A (by 2^-ilogb of A's largest part, when that lies outside
  // [2^-20, 2^20]): its products with A's parts must not overflow, and an extended subnormal
  // keeps fewer bits than a float.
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
      E[i][j - n] = Scaled(f.a()[i][j], escale);
    }
  const ext enorm = Norm1(E0, m, g.p);
  for (int j = 0; j < g.p; ++j) {  // U is unitary: every column keeps its length
    ext before = 0, after = 0;
    for (int i = 0; i < m; ++i) before += std::norm(E0[i][j]), after += std::norm(E[i][j]);
    r = Ratio(std::fabs(after - before), enorm * enorm * size * kUlp);
    if (!(r < kThresh)) return failed("length of an extra column", r);
  }
  if (g.nu > 0) {  // rows 0..nu-1 of the result are the formed columns of U times E
    for (int i = 0; i < g.nu; ++i)
      for (int j = 0; j < g.p; ++j) {
        Complex sum = E[i][j];
        for (int k = 0; k < m; ++k) sum -= std::conj(u[k][i]) * E0[k][j];
        w[i][j] = sum;
      }
    r = Ratio(Norm1(w, g.nu, g.p), enorm * size * kUlp);
    if (!(r < kThresh)) return failed("extra columns against U^H E", r);
  }
  return "";
}

}  // namespace csvd_check
