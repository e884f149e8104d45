// The checks CSVD makes before it reads anything: its limits, and whether the regions the call
// writes share a byte. Not installed; the interface above CSVD makes the same checks to name
// their outcome.
#pragma once
#include <cstdint>

#include "svd/csvd.h"

namespace csvd_internal {

inline bool WithinLimits(int m, int n, int p, int nu, int nv) {
  return 1 <= n && n <= m && m <= maxA && p >= 0 && p <= maxA - n &&
         (nu == 0 || (n <= nu && nu <= m)) && (nv == 0 || nv == n);
}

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
// side are apart.
inline bool Overlapping(const ::Complex a[][maxA], int m, int n, int p, int nu, int nv,
                        const float s[], const ::Complex u[][maxA], const ::Complex v[][maxA]) {
  const Cells ca = MatrixCells(a, m, n + p), cu = MatrixCells(u, m, nu), cv = MatrixCells(v, n, nv),
              cs = {reinterpret_cast<std::intptr_t>(s), 1, n * int(sizeof(float))};
  if (Meet(ca, cs)) return true;
  if (nu > 0 && (Meet(ca, cu) || Meet(cs, cu))) return true;
  return nv > 0 && (Meet(ca, cv) || Meet(cs, cv) || (nu > 0 && Meet(cu, cv)));
}

}  // namespace csvd_internal
