// The limits of every entry point, stated once, and whether the regions a fixed-array call writes
// share a byte. Not installed. CSVD, the interface above it (svd/csvd_api.cpp) and the Python
// module (through csvd::shape_within, svd/csvd_support.hpp) all decide with these functions.
// Within the library each call decides once, at its outermost layer, and what that layer has
// proven is not proven again below it. The module is a caller of its own: it checks its stack,
// and each chunk it hands svd_batch passes svd_batch's check once more.
//
// Every count is taken as a long long, so that any int, and any size NumPy gives, compares as it
// is: no sum or product that could overflow is formed.
#pragma once
#include <climits>
#include <cstdint>

#include "svd/csvd.h"

namespace csvd_internal {

// The most rows of an array of rows of maxA elements whose every offset fits an int, as the
// offsets of an int interface do.
constexpr long long kMaxRows = INT_MAX / maxA;

// CSVD's limits: 1 <= n <= m <= kMaxRows (the caller's arrays hold m rows), n <= maxA, p >= 0,
// n + p <= maxA, nu 0 or n..min(m, maxA), nv 0 or n.
constexpr bool WithinLimits(long long m, long long n, long long p, long long nu, long long nv) {
  return 1 <= n && n <= maxA && n <= m && m <= kMaxRows && p >= 0 && p <= maxA - n &&
         (nu == 0 || (n <= nu && nu <= m && nu <= maxA)) && (nv == 0 || nv == n);
}

// The general interface's shapes: m, n >= 1 with the smaller at most maxA and the larger at most
// kMaxRows, a wide A (m < n) taken through A^H; p extra columns need m >= n and n + p <= maxA.
constexpr bool ShapeWithin(long long m, long long n, long long p) {
  const long long k = m < n ? m : n, rows = m < n ? n : m;
  return 1 <= k && k <= maxA && rows <= kMaxRows && p >= 0 && (p == 0 || (n <= m && p <= maxA - n));
}

// A matrix of `lines` rows (row-major) or columns (column-major) of `length` elements each, one
// every ld elements, for lines, length >= 1: ld is at least the length, and the offset of
// the last element, (lines - 1) * ld + length - 1, is at most INT_MAX, as the offsets of an int
// interface are. A larger ld names storage that no call of this size needs and that a test could
// not provide: it is refused rather than trusted.
constexpr bool LeadingDimensionFits(long long ld, long long lines, long long length) {
  return ld >= length && (lines == 1 || ld <= (INT_MAX - (length - 1)) / (lines - 1));
}

#if CSVD_LONG_DOUBLE_EXTENDED  // the fixed-array calls exist only there (svd/csvd.h)
// The cells one argument holds: `rows` rows of `width` bytes from `base`, one row every
// sizeof(Complex[maxA]) bytes (s is a single row). Complex is the caller's element (::Complex),
// whatever element the routine computes with.
struct Cells {
  std::intptr_t base;
  int rows, width;
};
inline Cells MatrixCells(const ::Complex x[][maxA], int rows, int cols) {
  return {reinterpret_cast<std::intptr_t>(x), rows, cols * int(sizeof(::Complex))};
}

// Whether two arguments share a byte. Apart as a whole is the usual case and settles it;
// otherwise row i of x and row k of y meet when, with d the distance from x's base to y's and
// t = k - i, -y.width < d + t * stride < x.width. d + t * stride grows with t, so the largest t
// below the upper bound decides.
inline bool Meet(const Cells& x, const Cells& y) {
  constexpr std::intptr_t stride = sizeof(::Complex[maxA]);
  if (x.base + (x.rows - 1) * stride + x.width <= y.base ||
      y.base + (y.rows - 1) * stride + y.width <= x.base)
    return false;
  const std::intptr_t d = y.base - x.base, top = x.width - 1 - d;  // d + t * stride <= x.width - 1
  std::intptr_t t = top >= 0 ? top / stride : -((-top + stride - 1) / stride);  // floor
  if (t > y.rows - 1) t = y.rows - 1;
  return t >= -(x.rows - 1) && d + t * stride > -y.width;
}

// Whether the regions the call writes (a with E, s, and u, v when asked for) share a cell.
// Within each array the regions are those the contract names; columns of one array side by
// side are apart. Needs WithinLimits.
inline bool Overlapping(const ::Complex a[][maxA], int m, int n, int p, int nu, int nv,
                        const float s[], const ::Complex u[][maxA], const ::Complex v[][maxA]) {
  const Cells ca = MatrixCells(a, m, n + p), cu = MatrixCells(u, m, nu), cv = MatrixCells(v, n, nv),
              cs = {reinterpret_cast<std::intptr_t>(s), 1, n * int(sizeof(float))};
  if (Meet(ca, cs)) return true;
  if (nu > 0 && (Meet(ca, cu) || Meet(cs, cu))) return true;
  return nv > 0 && (Meet(ca, cv) || Meet(cs, cv) || (nu > 0 && Meet(cu, cv)));
}

// Everything a fixed-array call (CSVD, and csvd::svd on CSVD's arrays) needs before it reads a
// byte: its limits, its arrays present (u when nu > 0, v when nv > 0), their regions apart.
inline bool Accepts(const ::Complex a[][maxA], int m, int n, int p, int nu, int nv, const float s[],
                    const ::Complex u[][maxA], const ::Complex v[][maxA]) {
  return WithinLimits(m, n, p, nu, nv) && a != nullptr && s != nullptr &&
         (nu == 0 || u != nullptr) && (nv == 0 || v != nullptr) &&
         !Overlapping(a, m, n, p, nu, nv, s, u, v);
}
#endif

}  // namespace csvd_internal
