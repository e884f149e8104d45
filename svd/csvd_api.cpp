// The caller's matrices in and out of CSVD's fixed arrays, and the cause of a false result read
// from what CSVD documents it leaves behind. No arithmetic happens here: values are widened
// exactly, conjugated exactly (a sign flip) and rounded once into the caller's type, in the
// routine's floating-point environment.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "svd/csvd.hpp"
#include "svd/csvd_api_internal.h"
#include "svd/csvd_entry.h"
#include "svd/csvd_ext.h"
#include "svd/csvd_internal.h"
#include "svd/csvd_support.hpp"
#include "svd/model_environment.h"

namespace csvd {
namespace {

// The routine's own element: the caller's Complex where long double is the x87 format, else a
// pair of SoftExt values. T's values widen into it exactly and round out of it once.
using csvd_internal::ext;
using Work = csvd_internal::Complex;
using std::isfinite;
using Index = std::ptrdiff_t;  // offsets from a leading dimension up to INT_MAX do not overflow

// The bytes from the first to the last element of a region; empty when nothing is written there.
struct Span {
  std::uintptr_t begin = 0, end = 0;
};

Span SpanOf(const void* first, Index elements, std::size_t size) {
  if (first == nullptr || elements <= 0) return {};
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  return {begin, begin + static_cast<std::uintptr_t>(elements) * size};
}

bool Overlap(const Span& x, const Span& y) {
  return x.begin < x.end && y.begin < y.end && x.begin < y.end && y.begin < x.end;
}

// Any two of the spans overlap.
template <std::size_t N>
bool AnyOverlap(const Span (&spans)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (Overlap(spans[i], spans[j])) return true;
  return false;
}

// Why the routine returned false for arguments within its limits. It writes NaN into s for a NaN
// or infinite entry and nothing else; otherwise it writes every output, and the result is out of
// range when the largest value left float's normal range (an exactly scaled A whose values do not
// fit) or when U^H E left the extended range. What remains is a value that hit the sweep bound.
template <class Element>
Status CauseOfFailure(const Element a[][maxA], int m, int n, int p, const float s[]) {
  if (std::isnan(s[0])) return Status::NotFinite;
  if (std::isinf(s[0]) || s[0] < FLT_MIN) return Status::OutOfRange;
  for (int i = 0; i < m; ++i)
    for (int j = n; j < n + p; ++j)
      if (!isfinite(a[i][j].real()) || !isfinite(a[i][j].imag())) return Status::OutOfRange;
  return Status::NoConvergence;
}

// Offset of element (i, j).
Index At(Layout layout, int ld, int i, int j) {
  return layout == Layout::RowMajor ? Index(i) * ld + j : i + Index(j) * ld;
}

// A rows-by-cols matrix with leading dimension ld fits it (svd/csvd_entry.h).
bool Fits(Layout layout, int ld, int rows, int cols) {
  return layout == Layout::RowMajor ? csvd_internal::LeadingDimensionFits(ld, rows, cols)
                                    : csvd_internal::LeadingDimensionFits(ld, cols, rows);
}

template <class T>
Span MatrixSpan(Layout layout, const std::complex<T>* x, int ld, int rows, int cols) {
  return SpanOf(x, detail::Elements(layout, ld, rows, cols), sizeof(std::complex<T>));
}

template <class T>
Work Widen(const std::complex<T>& z) {  // exact: every T is a subset of the extended values
  return {ext(z.real()), ext(z.imag())};
}

template <class T>
std::complex<T> RoundTo(const Work& z) {  // one rounding per part
  return {static_cast<T>(z.real()), static_cast<T>(z.imag())};
}

// x(i, j) = z[i][col0 + j] for i < rows, j < cols. False when a part rounds to infinity in T.
template <class T>
bool Store(const Work z[][maxA], int col0, int rows, int cols, Layout layout, std::complex<T>* x,
           int ld) {
  bool finite = true;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const std::complex<T> y = RoundTo<T>(z[i][col0 + j]);
      finite = finite && std::isfinite(y.real()) && std::isfinite(y.imag());
      x[At(layout, ld, i, j)] = y;
    }
  return finite;
}

// x(i, j) = conj(z[j][i]) for i, j < order: the conjugate transpose.
template <class T>
void StoreAdjoint(const Work z[][maxA], int order, Layout layout, std::complex<T>* x, int ld) {
  for (int i = 0; i < order; ++i)
    for (int j = 0; j < order; ++j) x[At(layout, ld, i, j)] = RoundTo<T>(conj(z[j][i]));
}

}  // namespace

const char* to_string(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::InvalidArgument:
      return "invalid argument";
    case Status::NotFinite:
      return "NaN or infinite entry";
    case Status::NoConvergence:
      return "no convergence";
    case Status::OutOfRange:
      return "result out of range";
  }
  return "unknown status";
}

#if CSVD_LONG_DOUBLE_EXTENDED
Status svd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
           Complex v[][maxA]) {
  if (!csvd_internal::Accepts(a, m, n, p, nu, nv, s, u, v)) return Status::InvalidArgument;
  if (csvd_internal::Run(a, m, n, p, nu, nv, s, u, v)) return Status::Ok;
  return CauseOfFailure(a, m, n, p, s);
}
#endif

namespace detail {

Index Elements(Layout layout, int ld, int rows, int cols) {
  return rows <= 0 || cols <= 0 ? 0 : At(layout, ld, rows - 1, cols - 1) + 1;
}

int ColumnsOfU(Job jobu, int m, int n) {
  return jobu == Job::None ? 0 : jobu == Job::Thin ? (m < n ? m : n) : m;
}

bool SizesFit(Layout layout, Job jobu, bool want_vh, int m, int n, int lda, int ldu, int ldvh,
              int p, int lde, int lduhe) {
  if (!csvd_internal::ShapeWithin(m, n, p)) return false;
  const int cu = ColumnsOfU(jobu, m, n);
  return Fits(layout, lda, m, n) && (cu == 0 || Fits(layout, ldu, m, cu)) &&
         (!want_vh || Fits(layout, ldvh, n, n)) &&
         (p == 0 || (Fits(layout, lde, m, p) && Fits(layout, lduhe, m, p)));
}

template <class T>
Status DecomposeOne(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a,
                    int lda, T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde,
                    Out<T> uhe, int lduhe) {
  const bool wide = m < n;
  const int k = wide ? m : n;
  const int cu = ColumnsOfU(jobu, m, n);
  // The routine's arrays hold A (or A^H when wide) and E; every input is read here, before any
  // output is written. They are this call's own, so they are apart, and the shapes below lie
  // within CSVD's limits by the caller's checks.
  Work w[maxA][maxA], uw[maxA][maxA], vw[maxA][maxA];
  float sw[maxA];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const Work x = Widen(a[At(layout, lda, i, j)]);
      if (wide)
        w[j][i] = conj(x);
      else
        w[i][j] = x;
    }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j) w[i][n + j] = Widen(e[At(layout, lde, i, j)]);

  // For A^H = U' S V'^H, A = V' S U'^H: U is the routine's V and V^H its U, conjugated and
  // transposed.
  const int rows = wide ? n : m;
  const int nu = wide ? (want_vh ? n : 0) : cu;
  const int nv = wide ? (cu > 0 ? m : 0) : (want_vh ? n : 0);
  const Status status = csvd_internal::Decompose(w, rows, k, p, nu, nv, sw, uw, vw)
                            ? Status::Ok
                            : CauseOfFailure(w, rows, k, p, sw);
  for (int i = 0; i < k; ++i) s[i] = static_cast<T>(sw[i]);  // exact: sw is float
  if (status == Status::NotFinite) return status;
  if (cu > 0) Store(wide ? vw : uw, 0, m, cu, layout, u, ldu);
  if (want_vh) StoreAdjoint(wide ? uw : vw, n, layout, vh, ldvh);
  // U^H E of a finite E can exceed T's range though it fits the extended one.
  if (p > 0 && !Store(w, n, m, p, layout, uhe, lduhe))
    return prevailing(status, Status::OutOfRange);
  return status;
}

}  // namespace detail

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde, Out<T> uhe,
           int lduhe) {
  // Every check of the call, in this one place; the routine below takes its arguments as proven.
  if (!detail::SizesFit(layout, jobu, want_vh, m, n, lda, ldu, ldvh, p, lde, lduhe))
    return Status::InvalidArgument;
  if (!detail::ArraysGiven<T>(jobu, want_vh, m, n, a, s, u, vh, p, e, uhe))
    return Status::InvalidArgument;
  const int k = m < n ? m : n;
  const int cu = detail::ColumnsOfU(jobu, m, n);
  const Span outputs[] = {SpanOf(s, k, sizeof(T)),
                          cu > 0 ? MatrixSpan(layout, u, ldu, m, cu) : Span{},
                          want_vh ? MatrixSpan(layout, vh, ldvh, n, n) : Span{},
                          p > 0 ? MatrixSpan(layout, uhe, lduhe, m, p) : Span{}};
  if (AnyOverlap(outputs)) return Status::InvalidArgument;

  // The roundings into T happen in the routine's environment too, so that their bits do not
  // depend on the caller's rounding mode and an unmasked inexact exception does not trap.
  const csvd_internal::ModelEnvironment env;
  return detail::DecomposeOne(layout, jobu, want_vh, m, n, a, lda, s, u, ldu, vh, ldvh, p, e, lde,
                              uhe, lduhe);
}

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh) {
  return svd(layout, jobu, want_vh, m, n, a, lda, s, u, ldu, vh, ldvh, 0, nullptr, 1, nullptr, 1);
}

#define CSVD_INSTANTIATE(T)                                                                      \
  template Status svd(Layout, Job, bool, int, int, const std::complex<T>*, int, T*, Out<T>, int, \
                      Out<T>, int);                                                              \
  template Status svd(Layout, Job, bool, int, int, const std::complex<T>*, int, T*, Out<T>, int, \
                      Out<T>, int, int, In<T>, int, Out<T>, int);                                \
  template Status detail::DecomposeOne(Layout, Job, bool, int, int, const std::complex<T>*, int, \
                                       T*, Out<T>, int, Out<T>, int, int, In<T>, int, Out<T>,    \
                                       int);
CSVD_INSTANTIATE(float)
CSVD_INSTANTIATE(double)
#if CSVD_LONG_DOUBLE_EXTENDED
CSVD_INSTANTIATE(long double)
#endif
#undef CSVD_INSTANTIATE

}  // namespace csvd
