// Singular value decomposition A = U * S * V^H of a small complex matrix, in place.
#pragma once
// The same header serves C11 and C++17; CSVD has C linkage, so one symbol serves both.
#include <float.h>

// Every complex value is held in the caller's long double, which must hold every extended value
// (a 64-bit mantissa and a 15-bit exponent) exactly. The x87 format is that type itself: the
// routine computes on it directly. A binary128 long double holds each of them: the routine then
// computes with an exact software model of the x87 arithmetic and delivers the same values. An
// entry from float or double is exact either way; a binary128 entry with more than 64
// significant bits is taken as the extended value it rounds to (to nearest, ties to even).
//
// CSVD_LONG_DOUBLE_EXTENDED is 1 where long double is one of those two, and 0 where it is
// narrower (a double, or a pair of doubles), which would round the values. There the routine
// still computes with the software model, through csvd::svd<float> and csvd::svd<double>
// (svd/csvd.hpp), whose entries and results need no long double; CSVD, Complex and every other
// interface on long double arrays are not available, and a use of them stops the build with
// the reason (declared unavailable where the compiler can say so, not declared elsewhere).
#if LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113
#define CSVD_LONG_DOUBLE_EXTENDED 1
#else
#define CSVD_LONG_DOUBLE_EXTENDED 0
#endif

// CSVD_NARROW_MESSAGE(what) marks such an interface: a use of it is an error that names it and
// says why (what: the interface and its long double), pointing to csvd::svd<float> and <double>;
// CSVD_NARROW_INSTEAD(what, instead) points to the interfaces named in instead. They are defined
// where the compiler has that attribute and long double is narrow.
#if !CSVD_LONG_DOUBLE_EXTENDED && defined(__has_attribute)
#if __has_attribute(unavailable)
#define CSVD_NARROW_INSTEAD(what, instead)                                                      \
  __attribute__((unavailable(what ", and this platform's long double cannot hold the extended " \
                                  "values: use " instead " instead")))
#define CSVD_NARROW_MESSAGE(what) \
  CSVD_NARROW_INSTEAD(what, "csvd::svd<float> or csvd::svd<double> (svd/csvd.hpp)")
#endif
#endif

#ifdef __cplusplus
#include <complex>

constexpr int maxA = 8;  // row length of every matrix argument
#if CSVD_LONG_DOUBLE_EXTENDED
using Complex = std::complex<long double>;  // both parts carry a 64-bit mantissa
#elif defined(CSVD_NARROW_MESSAGE)
using Complex CSVD_NARROW_MESSAGE("Complex, CSVD's element, is made of long double") =
    std::complex<long double>;
#endif
extern "C" {
#else
#include <stdbool.h>

enum { maxA = 8 };                     // row length of every matrix argument
#if CSVD_LONG_DOUBLE_EXTENDED
typedef long double _Complex Complex;  // laid out as std::complex<long double>: real, imaginary
#elif defined(CSVD_NARROW_MESSAGE)
typedef long double _Complex Complex CSVD_NARROW_MESSAGE(
    "Complex, CSVD's element, is made of long double");
#endif
#endif

// CSVD(a, m, n, p, nu, nv, s, u, v) decomposes the m-by-n matrix A held in a[0..m-1][0..n-1].
//   a  in/out  A, followed by p extra columns E in a[][n..n+p-1]. On return A is lost (it holds
//              the Householder vectors) and E is replaced by U^H * E.
//   s  out     s[0..n-1]: the singular values, non-negative and non-increasing.
//   u  out     the first nu columns of the m-by-m unitary U; not touched when nu == 0.
//   v  out     the n-by-n unitary V when nv == n; not touched when nv == 0.
// Column k of U and of V belong to s[k]. Needs 1 <= n <= m, n <= maxA, m rows in a and u (and
// m <= INT_MAX / maxA, so that every offset fits an int), p >= 0, n + p <= maxA,
// nu == 0 or n <= nu <= m with nu <= maxA, nv == 0 or nv == n, and n rows in v.
// Reals are single precision, complex values extended; no state. On the x87 unit the routine
// computes in the caller's arrays and allocates nothing; with the software model (below) it
// works on copies, which for more than maxA rows are allocated (false, with nothing written,
// where that fails). Matrices whose largest part lies outside [2^-20, 2^20] are scaled by a
// power of two inside the call.
//
// Returns true when every singular value converged and the result is a decomposition of A.
// Returns false, and then:
//   - arguments outside the limits above, or a null a or s (u when nu > 0, v when nv > 0):
//     nothing is read or written;
//   - a NaN or infinite part in A or E (a binary128 part beyond the extended range rounds to
//     infinity at entry): s[0..n-1] are NaN, nothing else is written;
//   - a value that did not converge within the sweep bound, a largest singular value beyond
//     the normal range of float, or U^H E beyond the range of long double: all outputs are
//     written as usual; a value that did not converge is taken as it stood when the iteration
//     stopped.
// Nothing outside a[0..m-1][0..n+p-1], s[0..n-1], u[0..m-1][0..nu-1], v[0..n-1][0..nv-1] is
// touched. These regions (u's when nu > 0, v's when nv > 0) must not share a byte; when they
// do, the result is false and nothing is read or written.
//
// Floating-point environment: the call computes with x87 precision 64 bits, rounding to nearest,
// subnormals kept (no flush-to-zero, no denormals-are-zero) and every exception masked, whatever
// the caller has set, so the results have the same bits in every environment and nothing traps.
// On aarch64 the same holds for FPCR (rounding, flush-to-zero, default NaN, traps); there the
// extended values are computed in integer arithmetic, which no control touches. The caller's
// control settings are the same on return. Of the exception flags, those the call raises are
// added to the caller's, except flags of exceptions the caller has unmasked: the call raises
// none of those. Other platforms run the call in the caller's environment, which must round to
// nearest without flush-to-zero for these bits.
#if CSVD_LONG_DOUBLE_EXTENDED
bool CSVD(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
          Complex v[][maxA]);
#elif defined(CSVD_NARROW_MESSAGE)
// Spelled out: a C compiler takes the unavailable Complex in a declaration as a use of it.
#ifdef __cplusplus
#define CSVD_ELEMENT std::complex<long double>
#else
#define CSVD_ELEMENT long double _Complex
#endif
bool CSVD(CSVD_ELEMENT a[][maxA], int m, int n, int p, int nu, int nv, float s[],
          CSVD_ELEMENT u[][maxA], CSVD_ELEMENT v[][maxA])
    CSVD_NARROW_MESSAGE("CSVD takes arrays of long double");
#undef CSVD_ELEMENT
#endif
#ifdef __cplusplus
}  // extern "C"
#endif
