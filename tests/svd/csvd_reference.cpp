// The numeric model written out plainly, step by step, without any of the routine's speed work:
// U and V rotated in their complex elements, every sum of products formed in extended precision,
// each phase factor applied in a pass of its own. CSVD must give the same bits (CsvdModel).
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "svd/csvd.h"
#include "svd/csvd_ext.h"

namespace csvd_test {
namespace {

// The routine's extended type: long double where that is the x87 format, else SoftExt, which
// computes the same bits. (A binary128 long double would round every operation to 113 bits.)
using csvd_internal::Complex;
using csvd_internal::ext;
using std::fabs;
using std::ilogb;
using std::isfinite;
using std::scalbn;
using std::sqrt;

// The only places where a value loses precision; each call is a rounding point.
float ToSingle(ext x) { return static_cast<float>(x); }     // stored into a real scalar
double ToDouble(ext x) { return static_cast<double>(x); }   // a modulus or a real divisor
float SqrtSingle(ext x) { return std::sqrt(ToSingle(x)); }  // sqrt takes a float argument

constexpr Complex cZero(csvd_internal::kExtZero, csvd_internal::kExtZero);
constexpr Complex cOne(csvd_internal::kExtOne, csvd_internal::kExtZero);

// Complex arithmetic on the parts, each result part rounded to extended precision only. The
// product is the plain formula, without the recovery of infinities that operator* may add.
Complex Mul(const Complex& p, const Complex& q) {
  return {p.real() * q.real() - p.imag() * q.imag(), p.real() * q.imag() + p.imag() * q.real()};
}
// conj(p) * q, the same bits as Mul(conj(p), q).
Complex ConjMul(const Complex& p, const Complex& q) {
  return {p.real() * q.real() + p.imag() * q.imag(), p.real() * q.imag() - p.imag() * q.real()};
}
Complex Scale(const Complex& p, ext r) { return {p.real() * r, p.imag() * r}; }
Complex DivReal(const Complex& p, double d) { return {p.real() / ext(d), p.imag() / ext(d)}; }
// A real stored into a complex element: the value unrounded, imaginary part +0.
Complex Real(ext x) { return {x, csvd_internal::kExtZero}; }

// |z| in extended precision, delivered in double. Both parts are scaled by one power of two when
// a square could overflow or underflow; elsewhere that scaling would change no bit, so it is left
// out. std::abs (hypot) rounds differently and is not used.
double Modulus(const Complex& z) {
  const ext re = fabs(z.real()), im = fabs(z.imag());
  const ext big = re > im ? re : im;
  if (big > 0x1p-8000L && big < 0x1p8000L) return ToDouble(sqrt(re * re + im * im));
  if (!(big > 0)) return ToDouble(big);  // zero (or NaN)
  const int e = ilogb(big);
  const ext r = scalbn(re, -e), i = scalbn(im, -e);
  return ToDouble(scalbn(sqrt(r * r + i * i), e));
}

// The modulus stored into a float: rounded to double as delivered, then once more.
float ModulusSingle(const Complex& z) { return static_cast<float>(Modulus(z)); }

// Squared modulus from the parts rounded to float; the squares and the sum in extended precision,
// the sum rounded once.
float Norm(Complex a) {
  const float re = ToSingle(a.real()), im = ToSingle(a.imag());
  return ToSingle(ext(re) * ext(re) + ext(im) * ext(im));
}

// Length sqrt(f^2 + h^2) of a plane rotation. The sum of squares is rounded to float before the
// root, except where float cannot hold it (zero, subnormal or overflow) although it is a finite,
// non-zero extended value: then the root of the extended sum, so that ordinary values at extreme
// scales give a finite, non-zero length instead of a division by zero.
float RotLen(float f, float h) {
  const ext sum = ext(f) * ext(f) + ext(h) * ext(h);
  const float rounded = ToSingle(sum);
  if (std::isnormal(rounded) || sum == 0 || !isfinite(sum)) return std::sqrt(rounded);
  return ToSingle(sqrt(sum));
}

// Columns x, y of a real matrix held in complex elements (U or V), rows 0..n-1:
// x <- cs x + sn y, y <- cs y - sn x, from the real parts rounded to float; imaginary parts +0.
void RotateColumns(Complex z[][maxA], int n, int x, int y, float cs, float sn) {
  for (int j = 0; j < n; ++j) {
    const float zx = ToSingle(z[j][x].real()), zy = ToSingle(z[j][y].real());
    z[j][x] = Real(ext(cs) * ext(zx) + ext(sn) * ext(zy));
    z[j][y] = Real(ext(cs) * ext(zy) - ext(sn) * ext(zx));
  }
}

// Rows x, y of the extra columns n..np-1 of a: the same rotation on complex elements, unrounded.
void RotateRows(Complex a[][maxA], int n, int np, int x, int y, float cs, float sn) {
  for (int j = n; j < np; ++j) {
    const Complex q = a[x][j], r = a[y][j];
    a[x][j] = Scale(q, ext(cs)) + Scale(r, ext(sn));
    a[y][j] = Scale(r, ext(cs)) - Scale(q, ext(sn));
  }
}

// Every part of columns j0..j1-1 of a multiplied by 2^e, exactly.
void ScaleColumns(Complex a[][maxA], int m, int j0, int j1, int e) {
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) a[i][j] = {scalbn(a[i][j].real(), e), scalbn(a[i][j].imag(), e)};
}

Complex PivotPhase(const Complex& x, float w) {
  if (w == 0) return cOne;
  return DivReal(x, std::isnormal(w) ? double(w) : Modulus(x));
}

// Reduces A to the real upper bidiagonal (b, c), c[0] = 0, by alternating left (column k) and
// right (row k) reflections, each followed by the phase factor that makes its entry real and
// non-negative. The reflection vectors stay in a; the extra columns get the left ones. A column
// or row whose squared norm does not exceed tol is left alone and gives a zero entry.
void Bidiagonalize(Complex a[][maxA], int m, int n, int np, float b[], float c[]) {
  constexpr float tol = 1.5e-31f;  // bit pattern 0C42B60D
  c[0] = 0;
  for (int k = 0;; ++k) {
    const int k1 = k + 1;

    float z = 0;
    for (int i = k; i < m; ++i) z = ToSingle(ext(z) + ext(Norm(a[i][k])));
    b[k] = 0;
    if (z > tol) {
      z = SqrtSingle(ext(z));
      b[k] = z;
      const float w = ModulusSingle(a[k][k]);
      Complex q = PivotPhase(a[k][k], w);
      a[k][k] = Scale(q, ext(w) + ext(z));
      const double h = ToDouble((ext(w) + ext(z)) * ext(z));  // |a[k][k]| * b[k]
      for (int j = k1; j < np; ++j) {
        q = cZero;
        for (int i = k; i < m; ++i) q += ConjMul(a[i][k], a[i][j]);
        q = DivReal(q, h);
        for (int i = k; i < m; ++i) a[i][j] -= Mul(q, a[i][k]);
      }
      q = DivReal(-conj(a[k][k]), Modulus(a[k][k]));
      for (int j = k1; j < np; ++j) a[k][j] = Mul(a[k][j], q);
    }
    if (k == n - 1) return;

    z = 0;
    for (int j = k1; j < n; ++j) z = ToSingle(ext(z) + ext(Norm(a[k][j])));
    c[k1] = 0;
    if (z > tol) {
      z = SqrtSingle(ext(z));
      c[k1] = z;
      const float w = ModulusSingle(a[k][k1]);
      Complex q = PivotPhase(a[k][k1], w);
      a[k][k1] = Scale(q, ext(w) + ext(z));
      const double h = ToDouble((ext(w) + ext(z)) * ext(z));  // |a[k][k1]| * c[k1]
      for (int i = k1; i < m; ++i) {
        q = cZero;
        for (int j = k1; j < n; ++j) q += ConjMul(a[k][j], a[i][j]);
        q = DivReal(q, h);
        for (int j = k1; j < n; ++j) a[i][j] -= Mul(q, a[k][j]);
      }
      q = DivReal(-conj(a[k][k1]), Modulus(a[k][k1]));
      for (int i = k1; i < m; ++i) a[i][k1] = Mul(a[i][k1], q);
    }
  }
}

// Starts s, t as b, c and returns eps = eta * max(b[k] + c[k]), the absolute threshold below
// which a bidiagonal entry counts as zero.
float Tolerance(const float b[], const float c[], int n, float s[], float t[]) {
  constexpr float eta = 1.5e-7f;  // bit pattern 34210FB0
  float eps = 0;
  for (int k = 0; k < n; ++k) {
    s[k] = b[k];
    t[k] = c[k];
    if (ext(t[k]) + ext(s[k]) > ext(eps)) eps = ToSingle(ext(t[k]) + ext(s[k]));
  }
  return ToSingle(ext(eta) * ext(eps));
}

// Columns 0..cols-1 of the identity in rows 0..rows-1.
void SetUnitColumns(Complex z[][maxA], int rows, int cols) {
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) z[i][j] = cZero;
    z[j][j] = cOne;
  }
}

// s[L-1] is negligible and t[L] is not: chase t[L] along row L-1 to column k by left rotations,
// so the block splits at L. Rotates columns of U and rows of the extra columns, never V.
void Cancel(Complex a[][maxA], int n, int np, int nu, int L, int k, float eps, float s[], float t[],
            Complex u[][maxA]) {
  float cs = 0, sn = 1;
  const int L1 = L - 1;
  for (int i = L; i <= k; ++i) {
    const float f = ToSingle(ext(sn) * ext(t[i]));
    t[i] = ToSingle(ext(cs) * ext(t[i]));
    if (std::fabs(f) <= eps) return;
    const float h = s[i];
    const float w = RotLen(f, h);
    s[i] = w;
    cs = ToSingle(ext(h) / ext(w));
    sn = ToSingle(-ext(f) / ext(w));
    if (nu > 0) RotateColumns(u, n, L1, i, cs, sn);
    if (np != n) RotateRows(a, n, np, L1, i, cs, sn);
  }
}

// Shift from the trailing 2-by-2 block of the active block L..k (w = s[k]); returns the first
// f of the sweep.
float Shift(const float s[], const float t[], int L, int k, float w) {
  const float x = s[L], y = s[k - 1], h = t[k];
  float g = t[k - 1];
  float f =
      ToSingle(((ext(y) - ext(w)) * (ext(y) + ext(w)) + (ext(g) - ext(h)) * (ext(g) + ext(h))) /
               (2 * ext(h) * ext(y)));
  g = SqrtSingle(ext(f) * ext(f) + 1);
  if (f < 0) g = -g;  // g takes the sign of f, positive for f = 0
  return ToSingle(
      ((ext(x) - ext(w)) * (ext(x) + ext(w)) + ext(h) * (ext(y) / (ext(f) + ext(g)) - ext(h))) /
      ext(x));
}

void Rotation(float f, float h, float w, float& cs, float& sn) {
  if (w == 0) {
    cs = 1;
    sn = 0;
    return;
  }
  cs = ToSingle(ext(f) / ext(w));
  sn = ToSingle(ext(h) / ext(w));
}

// One implicitly shifted QR sweep over the active block L..k: a right rotation (into V) and a
// left rotation (into U and the extra columns) per index i.
void QrSweep(Complex a[][maxA], int n, int np, int nu, int nv, int L, int k, float f, float s[],
             float t[], Complex u[][maxA], Complex v[][maxA]) {
  float cs = 1, sn = 1, x = s[L];
  for (int i = L + 1; i <= k; ++i) {
    float g = t[i], y = s[i];
    float h = ToSingle(ext(sn) * ext(g));
    g = ToSingle(ext(cs) * ext(g));

    float w = RotLen(h, f);
    t[i - 1] = w;
    Rotation(f, h, w, cs, sn);
    f = ToSingle(ext(cs) * ext(x) + ext(sn) * ext(g));
    g = ToSingle(ext(cs) * ext(g) - ext(sn) * ext(x));
    h = ToSingle(ext(sn) * ext(y));
    y = ToSingle(ext(cs) * ext(y));
    if (nv > 0) RotateColumns(v, n, i - 1, i, cs, sn);

    w = RotLen(h, f);
    s[i - 1] = w;
    Rotation(f, h, w, cs, sn);
    f = ToSingle(ext(cs) * ext(g) + ext(sn) * ext(y));
    x = ToSingle(ext(cs) * ext(y) - ext(sn) * ext(g));
    if (nu > 0) RotateColumns(u, n, i - 1, i, cs, sn);
    if (np != n) RotateRows(a, n, np, i - 1, i, cs, sn);
  }
  t[L] = 0;
  t[k] = f;
  s[k] = x;
}

// Sweeps spent on one singular value before it is taken as it stands. Finite input needs far
// fewer (see the tests); the bound only keeps a pathological input from running forever.
constexpr int kMaxSweeps = 100;

// Diagonalizes the bidiagonal (s, t) from the last index up, then makes each value
// non-negative, negating its column of V. Returns false when some value hit the sweep bound.
bool Diagonalize(Complex a[][maxA], int n, int np, int nu, int nv, float eps, float s[], float t[],
                 Complex u[][maxA], Complex v[][maxA]) {
  bool converged = true;
  for (int k = n - 1; k >= 0; --k) {
    for (int sweeps = 0;; ++sweeps) {
      // Split: the active block is L..k. t[0] is zero, so the scan ends at 0 at the latest; the
      // explicit stop keeps non-finite values from reading s[-1].
      int L = k;
      for (;; --L) {
        if (std::fabs(t[L]) <= eps || L == 0) break;
        if (std::fabs(s[L - 1]) <= eps) {
          Cancel(a, n, np, nu, L, k, eps, s, t, u);
          break;
        }
      }
      if (L == k) break;
      if (sweeps == kMaxSweeps) {
        converged = false;
        break;
      }
      QrSweep(a, n, np, nu, nv, L, k, Shift(s, t, L, k, s[k]), s, t, u, v);
    }
    const float w = s[k];
    if (w < 0) {
      s[k] = -w;
      if (nv != 0)
        for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
    }
  }
  return converged;
}

// Selection sort into non-increasing order; not stable. Each exchange moves the matching columns
// of U and V (rows 0..n-1: the rest of U's first n columns is zero here) and rows of the extra
// columns.
void SortDescending(Complex a[][maxA], int n, int np, int nu, int nv, float s[], Complex u[][maxA],
                    Complex v[][maxA]) {
  for (int k = 0; k < n; ++k) {
    float g = -1.0f;
    int j = k;
    for (int i = k; i < n; ++i)
      if (s[i] > g) {
        g = s[i];
        j = i;
      }
    if (j == k) continue;
    s[j] = s[k];
    s[k] = g;
    if (nv > 0)
      for (int i = 0; i < n; ++i) std::swap(v[i][j], v[i][k]);
    if (nu > 0)
      for (int i = 0; i < n; ++i) std::swap(u[i][j], u[i][k]);
    for (int i = n; i < np; ++i) std::swap(a[j][i], a[k][i]);
  }
}

// U <- H_k D_k U for k = n-1 down to 0: the phase factor of row k, then the left reflection
// stored in column k of a. Skipped steps (b[k] == 0) are left out.
void BackTransformU(const Complex a[][maxA], int m, int n, int nu, const float b[],
                    Complex u[][maxA]) {
  for (int k = n - 1; k >= 0; --k) {
    if (b[k] == 0) continue;
    const double mod = Modulus(a[k][k]);
    Complex q = DivReal(-a[k][k], mod);
    for (int j = 0; j < nu; ++j) u[k][j] = Mul(u[k][j], q);
    const double h = ToDouble(ext(mod) * ext(b[k]));
    for (int j = 0; j < nu; ++j) {
      q = cZero;
      for (int i = k; i < m; ++i) q += ConjMul(a[i][k], u[i][j]);
      q = DivReal(q, h);
      for (int i = k; i < m; ++i) u[i][j] -= Mul(q, a[i][k]);
    }
  }
}

// V <- P_k E_k V for k = n-2 down to 0: the phase factor of row k+1, then the right reflection
// stored in row k of a. Skipped steps (c[k+1] == 0) are left out.
void BackTransformV(const Complex a[][maxA], int n, int nv, const float c[], Complex v[][maxA]) {
  for (int k = n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if (c[k1] == 0) continue;
    const double mod = Modulus(a[k][k1]);
    Complex q = DivReal(-conj(a[k][k1]), mod);
    for (int j = 0; j < nv; ++j) v[k1][j] = Mul(v[k1][j], q);
    const double h = ToDouble(ext(mod) * ext(c[k1]));
    for (int j = 0; j < nv; ++j) {
      q = cZero;
      for (int i = k1; i < n; ++i) q += Mul(a[k][i], v[i][j]);
      q = DivReal(q, h);
      for (int i = k1; i < n; ++i) v[i][j] -= ConjMul(a[k][i], q);
    }
  }
}

bool WithinLimits(int m, int n, int p, int nu, int nv) {
  return 1 <= n && n <= m && m <= maxA && p >= 0 && p <= maxA - n &&
         (nu == 0 || (n <= nu && nu <= m)) && (nv == 0 || nv == n);
}

ext Larger(ext x, ext y) { return x < y ? y : x; }

// The model on arrays of its own element, arguments within the limits.
bool Model(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
           Complex v[][maxA]) {
  const int np = n + p;

  // A NaN would pass every negligibility test and come back as finite values.
  ext big = 0, bigE[maxA] = {};  // largest magnitudes among the parts of A and of each E column
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) {
      const ext re = fabs(a[i][j].real()), im = fabs(a[i][j].imag());
      if (!isfinite(re) || !isfinite(im)) {
        for (int k = 0; k < n; ++k) s[k] = std::numeric_limits<float>::quiet_NaN();
        return false;
      }
      if (j < n) big = Larger(big, Larger(re, im));
      if (j >= n) bigE[j] = Larger(bigE[j], Larger(re, im));
    }

  // The float scalars hold squares of the entries: far from 1, bring the matrix near 1 by a
  // power of two, exactly, and take it out of the results at the end.
  const int e = big != 0 && (big < 0x1p-20L || big > 0x1p20L) ? -ilogb(big) : 0;
  // Each E column's own power of two: A's, unless that would carry the column out of the
  // extended range.
  int eE[maxA] = {};
  for (int j = n; j < np; ++j) {
    eE[j] = e;
    if (bigE[j] == 0) continue;
    const int x = ilogb(bigE[j]);
    if (x + eE[j] > 16000) eE[j] = 16000 - x;
    if (x + eE[j] < -16000) eE[j] = -16000 - x;
  }
  if (e != 0) ScaleColumns(a, m, 0, n, e);
  for (int j = n; j < np; ++j) ScaleColumns(a, m, j, j + 1, eE[j]);

  float b[maxA], c[maxA], t[maxA];  // diagonal, superdiagonal, working copy of c
  Bidiagonalize(a, m, n, np, b, c);
  const float eps = Tolerance(b, c, n, s, t);
  if (nu > 0) SetUnitColumns(u, m, nu);
  if (nv > 0) SetUnitColumns(v, n, nv);
  bool ok = Diagonalize(a, n, np, nu, nv, eps, s, t, u, v);
  SortDescending(a, n, np, nu, nv, s, u, v);
  if (nu > 0) BackTransformU(a, m, n, nu, b, u);
  if (nv > 0 && n > 1) BackTransformV(a, n, nv, c, v);

  if (e != 0) {
    const bool nonZero = s[0] > 0;
    for (int k = 0; k < n; ++k) s[k] = std::ldexp(s[k], -e);
    ScaleColumns(a, m, 0, n, -e);
    // The largest value must survive in float's normal range for s to describe A.
    if (std::isinf(s[0]) || (nonZero && s[0] < FLT_MIN)) ok = false;
  }
  for (int j = n; j < np; ++j) ScaleColumns(a, m, j, j + 1, -eE[j]);
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j)
      if (!isfinite(a[i][j].real()) || !isfinite(a[i][j].imag())) ok = false;
  return ok;
}

}  // namespace

bool ReferenceCsvd(::Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                   ::Complex u[][maxA], ::Complex v[][maxA]) {
  if (!WithinLimits(m, n, p, nu, nv)) return false;
#if CSVD_X87_EXT
  return Model(a, m, n, p, nu, nv, s, u, v);
#else
  return csvd_internal::OnCopies(Model, a, m, n, p, nu, nv, s, u, v);
#endif
}

}  // namespace csvd_test
