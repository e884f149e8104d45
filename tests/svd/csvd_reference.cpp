// CSVD's numeric model, stage by stage, written apart from the routine: no code of it is shared
// or reused here, so that a fault in a stage of the routine cannot be matched by the same fault
// in the model. Each stage keeps the algorithm's names and order of operations: Householder
// bidiagonalization, tolerance, QR diagonalization with cancellation, convergence test, shift
// and sweep, sign correction, sort, back-transformation. U and V are kept in their complex
// elements throughout, every reflection runs over all of its rows, and nothing is special-cased
// for speed. CSVD must give the same bits (CsvdModel).
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "svd/csvd.h"
#include "svd/csvd_ext.h"

namespace csvd_test {
namespace {

// The arithmetic: where long double is the x87 format, Ext is long double and Cplx the caller's
// element; elsewhere Ext is the software model of that format. A binary128 long double would
// round every operation to 113 bits, so it is not used for the arithmetic.
using Ext = csvd_internal::ext;
using Cplx = csvd_internal::Complex;

// Found by argument: the library's for long double, the software type's own for it.
using std::fabs, std::ilogb, std::isfinite, std::scalbn, std::sqrt;

// Precision is lost only where these are called, and where the results are scaled back.
float Single(Ext x) { return static_cast<float>(x); }  // stored into a float
double Dbl(Ext x) { return static_cast<double>(x); }   // a modulus, a real divisor
// A root of a float argument: the root in extended precision, stored into a float.
float Root(float x) { return Single(sqrt(Ext(x))); }

// The complex element, part by part; every result part is an extended value.
Cplx Element(Ext re, Ext im) { return Cplx(re, im); }
Cplx Zero() { return Element(Ext(0), Ext(0)); }
Cplx One() { return Element(Ext(1), Ext(0)); }
Cplx Real(Ext x) { return Element(x, Ext(0)); }  // a real stored into an element: +0i
Cplx Conj(const Cplx& p) { return Element(p.real(), -p.imag()); }
Cplx Neg(const Cplx& p) { return Element(-p.real(), -p.imag()); }
Cplx Plus(const Cplx& p, const Cplx& q) {
  return Element(p.real() + q.real(), p.imag() + q.imag());
}
Cplx Minus(const Cplx& p, const Cplx& q) {
  return Element(p.real() - q.real(), p.imag() - q.imag());
}
// (alpha + beta i)(gamma + delta i) by the textbook formula, no scaling.
Cplx Times(const Cplx& p, const Cplx& q) {
  const Ext alpha = p.real(), beta = p.imag(), gamma = q.real(), delta = q.imag();
  return Element(alpha * gamma - beta * delta, alpha * delta + beta * gamma);
}
Cplx TimesReal(const Cplx& p, Ext rho) { return Element(p.real() * rho, p.imag() * rho); }
// Division by a real: the divisor is a double, each part is divided once.
Cplx OverReal(const Cplx& p, double rho) {
  const Ext by = rho;
  return Element(p.real() / by, p.imag() / by);
}

// |z|: both parts brought near 1 by one power of two, so that neither square can overflow or
// underflow, the root taken and scaled back; delivered as a double.
double Modulus(const Cplx& z) {
  const Ext re = fabs(z.real()), im = fabs(z.imag());
  const Ext larger = re < im ? im : re;
  if (larger == 0) return 0.0;
  const int e = ilogb(larger);
  const Ext x = scalbn(re, -e), y = scalbn(im, -e);
  return Dbl(scalbn(sqrt(x * x + y * y), e));
}

// The squared modulus from the parts rounded to float, the sum rounded once.
float Norm(const Cplx& z) {
  const Ext re = Single(z.real()), im = Single(z.imag());
  return Single(re * re + im * im);
}

// sqrt(f f + h h) of a plane rotation, the sum of squares stored into a float before the root.
// Where that float is no normal value although the extended sum is finite and not zero (the
// pair lies below about 2^-63), the stored sum would give a zero or a coarse length; the root of
// the extended sum is taken instead.
float Length(float f, float h) {
  const Ext sum = Ext(f) * Ext(f) + Ext(h) * Ext(h);
  const float stored = Single(sum);
  const bool lost = !std::isnormal(stored) && sum != 0 && isfinite(sum);
  return lost ? Single(sqrt(sum)) : Root(stored);
}

// cs = f / w and sn = h / w. Only f = h = 0 gives w = 0 (an exactly singular block from exact
// data): nothing is left to rotate there, and the identity stands in for 0 / 0.
void Turn(float f, float h, float w, float& cs, float& sn) {
  cs = w == 0 ? 1.0f : Single(Ext(f) / Ext(w));
  sn = w == 0 ? 0.0f : Single(Ext(h) / Ext(w));
}

// One call: its arguments, np = n + p, and the routine's own vectors. b and c are the diagonal
// and the superdiagonal of the bidiagonal (c[k] in row k - 1), t the working superdiagonal of
// the QR stage, beside the working diagonal s.
struct Work {
  Cplx (*a)[maxA];
  int m, n, np, nu, nv;
  float* s;
  Cplx (*u)[maxA];
  Cplx (*v)[maxA];
  float b[maxA], c[maxA], t[maxA];
  float eps;
};

constexpr float kTol = 1.5e-31f;  // bit pattern 0C42B60D
constexpr float kEta = 1.5e-7f;   // bit pattern 34210FB0

// The phase of a pivot x whose modulus, stored into a float, is w: 1 for w = 0, else x / w. A
// subnormal w has too few digits left to give a phase of unit length; x is divided by its
// double modulus then.
Cplx PhaseOf(const Cplx& x, float w) {
  if (w == 0) return One();
  const double by = w < FLT_MIN ? Modulus(x) : static_cast<double>(w);
  return OverReal(x, by);
}

// Column step k: the left reflection of column k, rows k..m-1, on the columns right of it
// (the extra columns included), then the phase factor on row k.
void ColumnStep(Work& d, int k) {
  float z = 0;
  for (int i = k; i < d.m; ++i) z = Single(Ext(z) + Ext(Norm(d.a[i][k])));
  d.b[k] = 0;
  if (z <= kTol) return;
  z = Root(z);
  d.b[k] = z;
  const float w = Single(Modulus(d.a[k][k]));
  Cplx q = PhaseOf(d.a[k][k], w);
  d.a[k][k] = TimesReal(q, Ext(w) + Ext(z));
  const double scale = Dbl((Ext(w) + Ext(z)) * Ext(z));
  for (int j = k + 1; j < d.np; ++j) {
    q = Zero();
    for (int i = k; i < d.m; ++i) q = Plus(q, Times(Conj(d.a[i][k]), d.a[i][j]));
    q = OverReal(q, scale);
    for (int i = k; i < d.m; ++i) d.a[i][j] = Minus(d.a[i][j], Times(q, d.a[i][k]));
  }
  q = OverReal(Neg(Conj(d.a[k][k])), Modulus(d.a[k][k]));
  for (int j = k + 1; j < d.np; ++j) d.a[k][j] = Times(d.a[k][j], q);
}

// Row step k: the right reflection of row k, columns k+1..n-1, on the rows below it, then the
// phase factor on column k+1 from row k+1 down. The extra columns take no part.
void RowStep(Work& d, int k) {
  const int k1 = k + 1;
  float z = 0;
  for (int j = k1; j < d.n; ++j) z = Single(Ext(z) + Ext(Norm(d.a[k][j])));
  d.c[k1] = 0;
  if (z <= kTol) return;
  z = Root(z);
  d.c[k1] = z;
  const float w = Single(Modulus(d.a[k][k1]));
  Cplx q = PhaseOf(d.a[k][k1], w);
  d.a[k][k1] = TimesReal(q, Ext(w) + Ext(z));
  const double scale = Dbl((Ext(w) + Ext(z)) * Ext(z));
  for (int i = k1; i < d.m; ++i) {
    q = Zero();
    for (int j = k1; j < d.n; ++j) q = Plus(q, Times(Conj(d.a[k][j]), d.a[i][j]));
    q = OverReal(q, scale);
    for (int j = k1; j < d.n; ++j) d.a[i][j] = Minus(d.a[i][j], Times(q, d.a[k][j]));
  }
  q = OverReal(Neg(Conj(d.a[k][k1])), Modulus(d.a[k][k1]));
  for (int i = k1; i < d.m; ++i) d.a[i][k1] = Times(d.a[i][k1], q);
}

// Column 0, row 0, column 1, row 1, ..., column n-1.
void Bidiagonalization(Work& d) {
  d.c[0] = 0;
  for (int k = 0;; ++k) {
    ColumnStep(d, k);
    if (k == d.n - 1) return;
    RowStep(d, k);
  }
}

// s and t start as b and c; eps is eta times the largest b[k] + c[k].
void Tolerance(Work& d) {
  float largest = 0;
  for (int k = 0; k < d.n; ++k) {
    d.s[k] = d.b[k];
    d.t[k] = d.c[k];
    const Ext sum = Ext(d.t[k]) + Ext(d.s[k]);
    if (sum > Ext(largest)) largest = Single(sum);
  }
  d.eps = Single(Ext(kEta) * Ext(largest));
}

// The first `cols` columns of the identity, `rows` rows each.
void UnitColumns(Cplx z[][maxA], int rows, int cols) {
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) z[i][j] = Zero();
    z[j][j] = One();
  }
}

// A real rotation of columns x and y of U or V, rows 0..n-1, from the real parts stored into
// floats: column x <- cs x + sn y, column y <- cs y - sn x.
void RotateReal(Cplx z[][maxA], int n, int x, int y, float cs, float sn) {
  for (int j = 0; j < n; ++j) {
    const float zx = Single(z[j][x].real()), zy = Single(z[j][y].real());
    const Ext c = cs, s = sn;
    z[j][x] = Real(c * Ext(zx) + s * Ext(zy));
    z[j][y] = Real(c * Ext(zy) - s * Ext(zx));
  }
}

// The same rotation on rows x and y of the extra columns, as complex elements.
void RotateExtra(Work& d, int x, int y, float cs, float sn) {
  for (int j = d.n; j < d.np; ++j) {
    const Cplx q = d.a[x][j], r = d.a[y][j];
    d.a[x][j] = Plus(TimesReal(q, Ext(cs)), TimesReal(r, Ext(sn)));
    d.a[y][j] = Minus(TimesReal(r, Ext(cs)), TimesReal(q, Ext(sn)));
  }
}

// The states of the diagonalization of one index k.
enum class State { kSplit, kCancel, kTest, kShift, kSweep, kConverged, kDone };

// The split test: from L = k down, the first L with t[L] negligible (the convergence test next)
// or else s[L - 1] negligible (a cancellation next). At L = 0 it stops with the convergence
// test, where t[0] = 0 passes for finite data.
State SplitTest(const Work& d, int k, int& L) {
  for (L = k; L > 0; --L) {
    if (std::fabs(d.t[L]) <= d.eps) return State::kTest;
    if (std::fabs(d.s[L - 1]) <= d.eps) return State::kCancel;
  }
  return State::kTest;
}

// s[L - 1] is negligible: left rotations of rows L - 1 and i chase t[L] along row L - 1 until
// the moved value f is negligible or column k is passed. U and the extra columns, never V.
void Cancellation(Work& d, int L, int k) {
  float cs = 0, sn = 1, f, h, w;
  const int L1 = L - 1;
  for (int i = L; i <= k; ++i) {
    f = Single(Ext(sn) * Ext(d.t[i]));
    d.t[i] = Single(Ext(cs) * Ext(d.t[i]));
    if (std::fabs(f) <= d.eps) return;
    h = d.s[i];
    w = Length(f, h);
    d.s[i] = w;
    cs = Single(Ext(h) / Ext(w));
    sn = Single(-Ext(f) / Ext(w));
    if (d.nu > 0) RotateReal(d.u, d.n, L1, i, cs, sn);
    if (d.np != d.n) RotateExtra(d, L1, i, cs, sn);
  }
}

// The shift from the trailing 2-by-2 block of L..k: the f that starts the sweep.
float Shift(const Work& d, int L, int k) {
  const Ext w = d.s[k], x = d.s[L], y = d.s[k - 1], g0 = d.t[k - 1], h = d.t[k];
  const float f = Single(((y - w) * (y + w) + (g0 - h) * (g0 + h)) / (2 * h * y));
  float g = Root(Single(Ext(f) * Ext(f) + 1));
  if (f < 0) g = -g;  // the sign of f; positive for f = 0
  return Single(((x - w) * (x + w) + h * (y / (Ext(f) + Ext(g)) - h)) / x);
}

// One implicitly shifted QR sweep over L..k: for each i a right rotation of columns i - 1 and i
// (into V) and a left rotation of rows i - 1 and i (into U and the extra columns).
void Sweep(Work& d, int L, int k, float f) {
  float cs = 1, sn = 1, g, h, w, x = d.s[L], y;
  for (int i = L + 1; i <= k; ++i) {
    g = d.t[i];
    y = d.s[i];
    h = Single(Ext(sn) * Ext(g));
    g = Single(Ext(cs) * Ext(g));

    w = Length(h, f);
    d.t[i - 1] = w;
    Turn(f, h, w, cs, sn);
    f = Single(Ext(cs) * Ext(x) + Ext(sn) * Ext(g));
    g = Single(Ext(cs) * Ext(g) - Ext(sn) * Ext(x));
    h = Single(Ext(sn) * Ext(y));
    y = Single(Ext(cs) * Ext(y));
    if (d.nv > 0) RotateReal(d.v, d.n, i - 1, i, cs, sn);

    w = Length(h, f);
    d.s[i - 1] = w;
    Turn(f, h, w, cs, sn);
    f = Single(Ext(cs) * Ext(g) + Ext(sn) * Ext(y));
    x = Single(Ext(cs) * Ext(y) - Ext(sn) * Ext(g));
    if (d.nu > 0) RotateReal(d.u, d.n, i - 1, i, cs, sn);
    if (d.np != d.n) RotateExtra(d, i - 1, i, cs, sn);
  }
  d.t[L] = 0;
  d.t[k] = f;
  d.s[k] = x;
}

// A converged value is made non-negative; its column of V changes sign, both parts.
void SignCorrection(Work& d, int k) {
  const float w = d.s[k];
  if (!(w < 0)) return;
  d.s[k] = -w;
  for (int j = 0; d.nv != 0 && j < d.n; ++j) d.v[j][k] = Neg(d.v[j][k]);
}

// Sweeps for one index before its value is taken as it stands and the call reports failure.
constexpr int kSweepBound = 100;

// From the last index up: split test, cancellation, convergence test, shift and sweep until
// the value has converged, then its sign correction. False when some index ran out of sweeps.
bool Diagonalization(Work& d) {
  bool converged = true;
  for (int k = d.n - 1; k >= 0; --k) {
    int L = k, sweeps = 0;
    float f = 0;
    for (State state = State::kSplit; state != State::kDone;) {
      switch (state) {
        case State::kSplit:
          state = SplitTest(d, k, L);
          break;
        case State::kCancel:
          Cancellation(d, L, k);
          state = State::kTest;
          break;
        case State::kTest:
          if (L == k) {
            state = State::kConverged;
          } else if (sweeps == kSweepBound) {
            converged = false;
            state = State::kConverged;
          } else {
            state = State::kShift;
          }
          break;
        case State::kShift:
          f = Shift(d, L, k);
          state = State::kSweep;
          break;
        case State::kSweep:
          Sweep(d, L, k, f);
          ++sweeps;
          state = State::kSplit;
          break;
        case State::kConverged:
          SignCorrection(d, k);
          state = State::kDone;
          break;
        case State::kDone:
          break;
      }
    }
  }
  return converged;
}

// Selection sort into non-increasing order: each pass takes the first of the largest values
// left; an exchange moves whole elements of V, of U (rows 0..n-1) and of the extra columns.
void Ordering(Work& d) {
  for (int k = 0; k < d.n; ++k) {
    float g = -1.0f;
    int at = k;
    for (int i = k; i < d.n; ++i) {
      if (!(d.s[i] > g)) continue;
      g = d.s[i];
      at = i;
    }
    if (at == k) continue;
    d.s[at] = d.s[k];
    d.s[k] = g;
    for (int i = 0; d.nv > 0 && i < d.n; ++i) std::swap(d.v[i][at], d.v[i][k]);
    for (int i = 0; d.nu > 0 && i < d.n; ++i) std::swap(d.u[i][at], d.u[i][k]);
    for (int i = d.n; i < d.np; ++i) std::swap(d.a[at][i], d.a[k][i]);
  }
}

// U <- H_k D_k U for k = n-1 down to 0: row k times the phase factor -a[k][k] / |a[k][k]|,
// then the reflection of column k of a on every column of U.
void BackTransformationU(Work& d) {
  for (int k = d.n - 1; k >= 0; --k) {
    if (d.b[k] == 0) continue;
    const double mod = Modulus(d.a[k][k]);
    Cplx q = OverReal(Neg(d.a[k][k]), mod);
    for (int j = 0; j < d.nu; ++j) d.u[k][j] = Times(d.u[k][j], q);
    const double scale = Dbl(Ext(mod) * Ext(d.b[k]));
    for (int j = 0; j < d.nu; ++j) {
      q = Zero();
      for (int i = k; i < d.m; ++i) q = Plus(q, Times(Conj(d.a[i][k]), d.u[i][j]));
      q = OverReal(q, scale);
      for (int i = k; i < d.m; ++i) d.u[i][j] = Minus(d.u[i][j], Times(q, d.a[i][k]));
    }
  }
}

// V <- P_k E_k V for k = n-2 down to 0: row k+1 times -conj(a[k][k+1]) / |a[k][k+1]|, then the
// reflection of row k of a.
void BackTransformationV(Work& d) {
  for (int k = d.n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if (d.c[k1] == 0) continue;
    const double mod = Modulus(d.a[k][k1]);
    Cplx q = OverReal(Neg(Conj(d.a[k][k1])), mod);
    for (int j = 0; j < d.nv; ++j) d.v[k1][j] = Times(d.v[k1][j], q);
    const double scale = Dbl(Ext(mod) * Ext(d.c[k1]));
    for (int j = 0; j < d.nv; ++j) {
      q = Zero();
      for (int i = k1; i < d.n; ++i) q = Plus(q, Times(d.a[k][i], d.v[i][j]));
      q = OverReal(q, scale);
      for (int i = k1; i < d.n; ++i) d.v[i][j] = Minus(d.v[i][j], Times(Conj(d.a[k][i]), q));
    }
  }
}

// Whether every part of rows 0..m-1, columns 0..cols-1 is finite.
bool AllFinite(const Cplx a[][maxA], int m, int cols) {
  bool finite = true;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j)
      finite = finite && isfinite(a[i][j].real()) && isfinite(a[i][j].imag());
  return finite;
}

// The largest magnitude among the parts of rows 0..m-1, columns j0..j1-1.
Ext LargestPart(const Cplx a[][maxA], int m, int j0, int j1) {
  Ext most = 0;
  for (int j = j0; j < j1; ++j)
    for (int i = 0; i < m; ++i) most = std::max({most, fabs(a[i][j].real()), fabs(a[i][j].imag())});
  return most;
}

// Every part of column j multiplied by 2^e (exact where the result stays normal).
void ScaleColumn(Cplx a[][maxA], int m, int j, int e) {
  for (int i = 0; i < m; ++i)
    a[i][j] = Element(scalbn(a[i][j].real(), e), scalbn(a[i][j].imag(), e));
}

// The decomposition with what the contract adds to the stages: no NaN or infinity at entry (s
// is NaN and nothing else is written); a matrix whose largest part lies outside [2^-20, 2^20]
// brought to [1, 2) by a power of two, the extra columns by the same power (but kept within
// 2^+-16000, where their sums cannot overflow nor their products underflow), all taken out of
// the results at the end; false when a value ran out of sweeps, when the largest singular value
// leaves float's normal range, or when U^H E leaves the extended range.
bool Model(Cplx a[][maxA], int m, int n, int p, int nu, int nv, float s[], Cplx u[][maxA],
           Cplx v[][maxA]) {
  const int np = n + p;
  if (!AllFinite(a, m, np)) {
    for (int k = 0; k < n; ++k) s[k] = NAN;
    return false;
  }

  const Ext largest = LargestPart(a, m, 0, n);
  const bool far = largest != 0 && (largest < 0x1p-20L || largest > 0x1p20L);
  const int e = far ? -ilogb(largest) : 0;
  int power[maxA] = {};  // of each column
  for (int j = 0; j < np; ++j) {
    power[j] = e;
    const Ext most = j < n ? Ext(0) : LargestPart(a, m, j, j + 1);
    if (most == 0) continue;
    const int top = ilogb(most);
    power[j] = std::min(std::max(top + e, -16000), 16000) - top;
  }
  for (int j = 0; j < np; ++j) ScaleColumn(a, m, j, power[j]);

  Work d{a, m, n, np, nu, nv, s, u, v, {}, {}, {}, 0};
  Bidiagonalization(d);
  Tolerance(d);
  if (nu > 0) UnitColumns(u, m, nu);
  if (nv > 0) UnitColumns(v, n, nv);
  bool ok = Diagonalization(d);
  Ordering(d);
  if (nu > 0) BackTransformationU(d);
  if (nv > 0 && n > 1) BackTransformationV(d);

  const bool zero = s[0] == 0;
  for (int k = 0; k < n; ++k) s[k] = std::ldexp(s[k], -e);
  if (!zero && !std::isnormal(s[0])) ok = false;
  for (int j = 0; j < np; ++j) ScaleColumn(a, m, j, -power[j]);
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j) ok = ok && isfinite(a[i][j].real()) && isfinite(a[i][j].imag());
  return ok;
}

// The limits of the contract: outside them, or with a missing array, nothing is read or written.
bool Valid(int m, int n, int p, int nu, int nv) {
  const bool shape =
      n >= 1 && m >= n && m <= INT_MAX / maxA && n <= maxA && p >= 0 && n + p <= maxA;
  return shape && (nu == 0 || (nu >= n && nu <= m && nu <= maxA)) && (nv == 0 || nv == n);
}

}  // namespace

bool ReferenceCsvd(::Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                   ::Complex u[][maxA], ::Complex v[][maxA]) {
  if (!Valid(m, n, p, nu, nv) || !a || !s || (nu > 0 && !u) || (nv > 0 && !v)) return false;
#if CSVD_X87_EXT
  return Model(a, m, n, p, nu, nv, s, u, v);
#else
  // The model's own element: the entries taken as extended values (to nearest from a wider
  // long double), and what the call writes brought back exactly. A non-finite entry leaves
  // everything but s as it was.
  const std::unique_ptr<Cplx[][maxA]> xs(new Cplx[std::size_t(m)][maxA]),
      ys(new Cplx[std::size_t(m)][maxA]);
  Cplx(*x)[maxA] = xs.get();
  Cplx(*y)[maxA] = ys.get();
  Cplx z[maxA][maxA];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j) x[i][j] = Element(Ext(a[i][j].real()), Ext(a[i][j].imag()));
  const bool finite = AllFinite(x, m, n + p);
  const bool ok = Model(x, m, n, p, nu, nv, s, y, z);
  if (!finite) return ok;
  const auto back = [](const Cplx(*from)[maxA], ::Complex(*to)[maxA], int rows, int cols) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        to[i][j] = ::Complex(static_cast<long double>(from[i][j].real()),
                             static_cast<long double>(from[i][j].imag()));
  };
  back(x, a, m, n + p);
  back(y, u, m, nu);
  back(z, v, n, nv);
  return ok;
#endif
}

}  // namespace csvd_test
