// The extended type the routine computes with, and its complex element. Not installed: the
// routine and the tests' plain model of it share it.
//
// Where long double is the x87 format, ext is long double and the element is the caller's
// Complex: the routine works in the caller's arrays. Elsewhere (a binary128 long double, or one
// too narrow for the extended values, which has no fixed-array calls at all), and
// with CSVD_SOFT_EXT defined (the software type on x86-64, to check it against the x87 unit),
// ext is SoftExt, which computes the x87 results bit for bit in integer arithmetic, and the
// element is a pair of them; the routine then works on copies of the caller's arrays.
#pragma once
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "svd/csvd.h"

#if LDBL_MANT_DIG == 64 && !defined(CSVD_SOFT_EXT)
#define CSVD_X87_EXT 1
#else
#define CSVD_X87_EXT 0
#include "svd/soft_ext.h"
#endif

namespace csvd_internal {

// What a run of the routine on the caller's arrays gives: CSVD's true or false, or NoMemory
// where the copies that a matrix of more than maxA rows needs could not be allocated (then
// nothing is written).
enum class Result { Ok, Failed, NoMemory };

#if CSVD_X87_EXT

using ext = long double;
using Complex = ::Complex;
inline constexpr ext kExtZero = 0.0L, kExtOne = 1.0L;
#define CSVD_EXT_INLINE

#else
// Its own names (the inline namespace is not spelled in the code): a program may hold both kinds,
// as the tests of this build option do, and the x87 kind's kExtZero is another variable.
inline namespace soft {

using ext = SoftExt;
inline constexpr ext kExtZero = SoftExt::Zero(false);
inline constexpr ext kExtOne = SoftExt::FromBits(false, SoftExt::kBias, SoftExt::kInt);

// Forces the routine's complex products inline into its loops, on SoftExt only (where each is a
// long stretch of integer code that the compiler would otherwise call).
#define CSVD_EXT_INLINE CSVD_SOFT_EXT_HOT inline

// a * b + c * d and a * b - c * d: the same bits as the expressions, in SoftExt's fused form, for
// the routine's complex products.
CSVD_SOFT_EXT_HOT inline ext ProductSum(ext a, ext b, ext c, ext d) {
  return SoftExt::SumOfProducts(a, b, c, d, false);
}
CSVD_SOFT_EXT_HOT inline ext ProductDifference(ext a, ext b, ext c, ext d) {
  return SoftExt::SumOfProducts(a, b, c, d, true);
}

// What the routine uses of std::complex, on SoftExt (std::complex of a class type is
// unspecified): the parts, part-wise sum and difference, negation and conjugate. Every other
// operation the routine writes out on the parts itself.
struct Complex {
  ext re, im;  // +0 + 0i by default, as std::complex
  constexpr Complex() = default;
  constexpr Complex(ext r, ext i) : re(r), im(i) {}
  constexpr ext real() const { return re; }
  constexpr ext imag() const { return im; }
  void real(ext r) { re = r; }
  void imag(ext i) { im = i; }
  CSVD_SOFT_EXT_HOT Complex& operator+=(const Complex& z) {
    re += z.re;
    im += z.im;
    return *this;
  }
  CSVD_SOFT_EXT_HOT Complex& operator-=(const Complex& z) {
    re -= z.re;
    im -= z.im;
    return *this;
  }
};
CSVD_SOFT_EXT_HOT inline Complex operator+(const Complex& p, const Complex& q) {
  return {p.re + q.re, p.im + q.im};
}
CSVD_SOFT_EXT_HOT inline Complex operator-(const Complex& p, const Complex& q) {
  return {p.re - q.re, p.im - q.im};
}
inline Complex operator-(const Complex& p) { return {-p.re, -p.im}; }
inline Complex conj(const Complex& p) { return {p.re, -p.im}; }

#if CSVD_LONG_DOUBLE_EXTENDED  // the caller's arrays of long double exist only there
// Runs body(a, m, n, p, nu, nv, s, u, v) on copies of the caller's arrays in the element above,
// for arguments within the limits. Entries come in as extended values: exact where they came
// from float, double or the x87 format, rounded to nearest where a binary128 entry has more
// bits. The results go back exactly, and only what the call writes: all of a, u's first nu
// columns, v's first nv; nothing but s where a part of A or E is not finite after the entry's
// rounding (body then writes s alone). s is the caller's own: its type is the same here.
// The copies of a and u live in the frame up to maxA rows; a taller matrix has them allocated
// (NoMemory, with nothing written, where that fails).
template <class Body>
Result OnCopies(const Body& body, ::Complex a[][maxA], int m, int n, int p, int nu, int nv,
                float s[], ::Complex u[][maxA], ::Complex v[][maxA]) {
  const int np = n + p;
  Complex xs[maxA][maxA], ys[maxA][maxA], z[maxA][maxA];
  std::unique_ptr<Complex[][maxA]> xh, yh;
  if (m > maxA) {
    xh.reset(new (std::nothrow) Complex[std::size_t(m)][maxA]);
    if (nu > 0) yh.reset(new (std::nothrow) Complex[std::size_t(m)][maxA]);
    if (xh == nullptr || (nu > 0 && yh == nullptr)) return Result::NoMemory;
  }
  Complex(*x)[maxA] = m > maxA ? xh.get() : xs;
  Complex(*y)[maxA] = m > maxA && nu > 0 ? yh.get() : ys;
  bool finite = true;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) {
      x[i][j] = {ext(a[i][j].real()), ext(a[i][j].imag())};
      finite = finite && isfinite(x[i][j].re) && isfinite(x[i][j].im);
    }
  const Result ok = body(x, m, n, p, nu, nv, s, y, z) ? Result::Ok : Result::Failed;
  if (!finite) return ok;
  const auto back = [](const Complex& e) {
    return ::Complex(static_cast<long double>(e.re), static_cast<long double>(e.im));
  };
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) a[i][j] = back(x[i][j]);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < nu; ++j) u[i][j] = back(y[i][j]);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nv; ++j) v[i][j] = back(z[i][j]);
  return ok;
}
#endif

}  // namespace soft
#endif

}  // namespace csvd_internal
