// The caller's matrices in and out of CSVD's fixed arrays, and the cause of a false result read
// from what CSVD documents it leaves behind. No arithmetic happens here: values are widened
// exactly, conjugated exactly (a sign flip) and rounded once into the caller's type, in the
// routine's floating-point environment.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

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
// With s_scaled (csvd_internal::Extras::scale) the range of s is the caller's to check.
template <class Element>
Status CauseOfFailure(const Element a[][maxA], int m, int n, int p, const float s[],
                      bool s_scaled = false) {
  if (std::isnan(s[0])) return Status::NotFinite;
  if (!s_scaled && (std::isinf(s[0]) || s[0] < FLT_MIN)) return Status::OutOfRange;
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

// X is the element of the caller's matrix: std::complex<T>, or T for the real forms.
template <class X>
Span MatrixSpan(Layout layout, const X* x, int ld, int rows, int cols) {
  return SpanOf(x, detail::Elements(layout, ld, rows, cols), sizeof(X));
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

// x(row0 + i, j) = conj(z[j][i]) for i < rows, j < cols: rows of the conjugate transpose.
template <class T>
void StoreAdjoint(const Work z[][maxA], int row0, int rows, int cols, Layout layout,
                  std::complex<T>* x, int ld) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) x[At(layout, ld, row0 + i, j)] = RoundTo<T>(conj(z[j][i]));
}

// Where the routine's columns past maxA go (csvd_internal::Extras): columns j0.. of U, or, for a
// wide A, rows j0.. of V^H.
template <class T>
struct Further {
  Layout layout;
  bool adjoint;
  int rows;
  std::complex<T>* x;
  int ld;
  static void Emit(void* context, const Work block[][maxA], int j0, int cols) noexcept {
    const Further& f = *static_cast<const Further*>(context);
    if (f.adjoint)
      StoreAdjoint(block, j0, cols, f.rows, f.layout, f.x, f.ld);
    else
      Store(block, 0, f.rows, cols, f.layout, f.x + At(f.layout, f.ld, 0, j0), f.ld);
  }
};

bool Finite(ext x) { return isfinite(x); }
bool Finite(const Work& z) { return isfinite(z.real()) && isfinite(z.imag()); }

// The real forms' output, from either element: a real element as it is, a complex one's real
// part (its imaginary part is a zero, and the real part of a conjugate is the same).
ext RealPart(ext x) { return x; }
ext RealPart(const Work& z) { return z.real(); }

// x(i, j) = z[i][col0 + j] for i < rows, j < cols, rounded once. False when one rounds to
// infinity in T.
template <class T, class W>
bool StoreReal(const W z[][maxA], int col0, int rows, int cols, Layout layout, T* x, int ld) {
  bool finite = true;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const T y = static_cast<T>(RealPart(z[i][col0 + j]));
      finite = finite && std::isfinite(y);
      x[At(layout, ld, i, j)] = y;
    }
  return finite;
}

// x(row0 + i, j) = z[j][i]: rows of the transpose.
template <class T, class W>
void StoreTranspose(const W z[][maxA], int row0, int rows, int cols, Layout layout, T* x, int ld) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      x[At(layout, ld, row0 + i, j)] = static_cast<T>(RealPart(z[j][i]));
}

// Further for the real forms, from either element; with the real element it also notes whether
// every block was Settled.
template <class T, class W>
struct FurtherReal {
  Layout layout;
  bool adjoint;
  int rows;
  T* x;
  int ld;
  bool settled = true;
  static void Emit(void* context, const W block[][maxA], int j0, int cols) noexcept {
    FurtherReal& f = *static_cast<FurtherReal*>(context);
    if constexpr (std::is_same<W, ext>::value)
      f.settled = f.settled && csvd_internal::Settled(block, f.rows, 0, cols);
    if (f.adjoint)
      StoreTranspose(block, j0, cols, f.rows, f.layout, f.x, f.ld);
    else
      StoreReal(block, 0, f.rows, cols, f.layout, f.x + At(f.layout, f.ld, 0, j0), f.ld);
  }
};

// s = 2^-scale sw in T, where T(sw) is exact (a float widened, or a float itself). With scale 0
// that is T(sw) itself: ldexp(x, 0) is x for every x but a signalling NaN, which sw never holds
// (its NaN is the quiet one the routine writes); so the library's call is left out there.
template <class T>
void StoreValues(const float sw[], int k, int scale, T* s) {
  if (scale == 0)
    for (int i = 0; i < k; ++i) s[i] = static_cast<T>(sw[i]);
  else
    for (int i = 0; i < k; ++i) s[i] = std::ldexp(static_cast<T>(sw[i]), -scale);
}

// Storage for rows past maxA of one of the working arrays, where needed: allocated once, for the
// most rows reserved so far (have); false where that fails. A block for columns past maxA is
// needed only for more rows than maxA, as every other array past maxA.
template <class X>
bool ReserveRows(std::unique_ptr<X[][maxA]>& x, long long& have, int rows, bool needed) {
  if (!needed || rows <= maxA || have >= rows) return true;
  x.reset(new (std::nothrow) X[std::size_t(rows)][maxA]);
  have = x ? rows : 0;
  return x != nullptr;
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
    case Status::NoMemory:
      return "out of memory";
  }
  return "unknown status";
}

#if CSVD_LONG_DOUBLE_EXTENDED
Status svd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
           Complex v[][maxA]) {
  if (!csvd_internal::Accepts(a, m, n, p, nu, nv, s, u, v)) return Status::InvalidArgument;
  switch (csvd_internal::Run(a, m, n, p, nu, nv, s, u, v)) {
    case csvd_internal::Result::Ok:
      return Status::Ok;
    case csvd_internal::Result::NoMemory:
      return Status::NoMemory;
    case csvd_internal::Result::Failed:
      break;
  }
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

int RowsOfVh(Job jobvt, int m, int n) {
  return jobvt == Job::None ? 0 : jobvt == Job::Thin ? (m < n ? m : n) : n;
}

bool SizesFit(Layout layout, Job jobu, Job jobvt, int m, int n, int lda, int ldu, int ldvh, int p,
              int lde, int lduhe) {
  if (!csvd_internal::ShapeWithin(m, n, p)) return false;
  const int cu = ColumnsOfU(jobu, m, n), rv = RowsOfVh(jobvt, m, n);
  return Fits(layout, lda, m, n) && (cu == 0 || Fits(layout, ldu, m, cu)) &&
         (rv == 0 || Fits(layout, ldvh, rv, n)) &&
         (p == 0 || (Fits(layout, lde, m, p) && Fits(layout, lduhe, m, p)));
}

// The routine's shape for A (or A^H, wide): its rows, the columns of its U (at most maxA; the
// rest of a full factor goes through Extras) and whether it forms V.
struct Plan {
  int rows, k, nu, more, nv;
};
Plan PlanOf(Job jobu, Job jobvt, int m, int n) {
  const bool wide = m < n;
  const int cu = ColumnsOfU(jobu, m, n), rv = RowsOfVh(jobvt, m, n);
  // For A^H = U' S V'^H, A = V' S U'^H: U is the routine's V and V^H its U, conjugated and
  // transposed.
  const int rows = wide ? n : m, k = wide ? m : n, columns = wide ? rv : cu;
  const int nu = columns < maxA ? columns : maxA;
  return {rows, k, nu, columns - nu, (wide ? cu : rv) > 0 ? k : 0};
}

bool Workspace::Reserve(Job jobu, Job jobvt, int m, int n) {
  const Plan plan = PlanOf(jobu, jobvt, m, n);
  return ReserveRows(big_a_, rows_a_, plan.rows, true) &&
         ReserveRows(big_u_, rows_u_, plan.rows, plan.nu > 0) &&
         ReserveRows(block_, rows_block_, plan.rows, plan.more > 0);
}

bool RealWorkspace::Reserve(Job jobu, Job jobvt, int m, int n) {
  const Plan plan = PlanOf(jobu, jobvt, m, n);
  if (!ReserveRows(big_a_, rows_a_, plan.rows, true) ||
      !ReserveRows(big_saved_, rows_saved_, plan.rows, plan.more > 0) ||
      !ReserveRows(big_u_, rows_u_, plan.rows, plan.nu > 0))
    return false;
  if (plan.rows > maxA) {
    if (!complex_) complex_.reset(new (std::nothrow) Workspace);
    if (!complex_ || !complex_->Reserve(jobu, jobvt, m, n)) return false;
  }
  return ReserveRows(block_, rows_block_, plan.rows, plan.more > 0);
}

template <class T>
Status DecomposeOne(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a,
                    int lda, T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde,
                    Out<T> uhe, int lduhe, Workspace& work) {
  const bool wide = m < n;
  const Plan plan = PlanOf(jobu, jobvt, m, n);
  const int k = plan.k, rows = plan.rows, nu = plan.nu, nv = plan.nv;
  const int cu = ColumnsOfU(jobu, m, n), rv = RowsOfVh(jobvt, m, n);
  // The routine's arrays hold A (or A^H when wide) and E; every input is read here, before any
  // output is written. They are this call's own, so they are apart, and the shapes below lie
  // within CSVD's limits by the caller's checks.
  Work(*w)[maxA] = work.a();
  Work(*uw)[maxA] = work.u();
  Work(*vw)[maxA] = work.v();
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

  // Columns of the routine's U past its first nu go straight to their place: columns nu.. of U,
  // or rows nu.. of V^H (wide). They are written before s, U and V^H: a NaN or infinite entry
  // is found before any is formed, so none is written then.
  Further<T> further{layout, wide, rows, wide ? vh : u, wide ? ldvh : ldu};
  csvd_internal::Extras extras;
  if (plan.more > 0) extras = {plan.more, work.block(), &Further<T>::Emit, &further};
  // A wider T holds the singular values beyond float's range: the routine's power of two is
  // taken out of them in T, exactly (a double or long double holds 2^-e times a float for every
  // e the routine takes, short of T's own range). A value float holds is the same either way.
  int scale = 0;
  constexpr bool wider = !std::is_same<T, float>::value;
  if (wider) extras.scale = &scale;
  Status status = csvd_internal::Decompose(w, rows, k, p, nu, nv, sw, uw, vw, extras)
                      ? Status::Ok
                      : CauseOfFailure(w, rows, k, p, sw, wider);
  StoreValues(sw, k, scale, s);
  if (status == Status::NotFinite) return status;
  // The largest value must lie in T's normal range for s to describe A.
  if (wider && (std::isinf(s[0]) || (sw[0] > 0 && !(s[0] >= std::numeric_limits<T>::min()))))
    status = prevailing(status, Status::OutOfRange);
  if (wide) {
    if (cu > 0) Store(vw, 0, m, cu, layout, u, ldu);
    if (rv > 0) StoreAdjoint(uw, 0, nu, n, layout, vh, ldvh);
  } else {
    if (cu > 0) Store(uw, 0, m, nu, layout, u, ldu);
    if (rv > 0) StoreAdjoint(vw, 0, n, n, layout, vh, ldvh);
  }
  // U^H E of a finite E can exceed T's range though it fits the extended one.
  if (p > 0 && !Store(w, n, m, p, layout, uhe, lduhe))
    return prevailing(status, Status::OutOfRange);
  return status;
}

// The real forms' results from the routine's run on either element (w with E, U, V, s on the
// routine's scale; ok its result), as DecomposeOne has them from its own run.
template <class T, class W>
Status Results(Layout layout, bool wide, const Plan& plan, int m, int n, int p, bool ok,
               const float sw[], int scale, const W w[][maxA], const W uw[][maxA],
               const W vw[][maxA], T* s, T* u, int ldu, T* vh, int ldvh, T* uhe, int lduhe, int cu,
               int rv) {
  const int k = plan.k, rows = plan.rows, nu = plan.nu;
  constexpr bool wider = !std::is_same<T, float>::value;
  // Why the routine returned false (see CauseOfFailure).
  Status status = Status::Ok;
  if (!ok) {
    bool extra_finite = true;
    for (int i = 0; i < rows; ++i)
      for (int j = k; j < k + p; ++j) extra_finite = extra_finite && Finite(w[i][j]);
    if (std::isnan(sw[0]))
      status = Status::NotFinite;
    else if ((!wider && (std::isinf(sw[0]) || sw[0] < FLT_MIN)) || !extra_finite)
      status = Status::OutOfRange;
    else
      status = Status::NoConvergence;
  }
  StoreValues(sw, k, scale, s);
  if (status == Status::NotFinite) return status;
  if (wider && (std::isinf(s[0]) || (sw[0] > 0 && !(s[0] >= std::numeric_limits<T>::min()))))
    status = Status::OutOfRange;
  if (wide) {
    if (cu > 0) StoreReal(vw, 0, m, cu, layout, u, ldu);
    if (rv > 0) StoreTranspose(uw, 0, nu, n, layout, vh, ldvh);
  } else {
    if (cu > 0) StoreReal(uw, 0, m, nu, layout, u, ldu);
    if (rv > 0) StoreTranspose(vw, 0, n, n, layout, vh, ldvh);
  }
  if (p > 0 && !StoreReal(w, n, m, p, layout, uhe, lduhe) &&
      (status == Status::Ok || status == Status::NoConvergence))
    return Status::OutOfRange;
  return status;
}

// The routine's input, element (i, j) of A (A^H when wide) beside E, as the real element takes
// it: read again from the caller's arrays where nothing has been written since the first read,
// else from the copy saved before the run.
template <class T>
struct CallerInput {
  Layout layout;
  bool wide;
  int k;
  const T* a;
  int lda;
  const T* e;
  int lde;
  ext operator()(int i, int j) const {
    if (j >= k) return ext(e[At(layout, lde, i, j - k)]);
    return ext(wide ? a[At(layout, lda, j, i)] : a[At(layout, lda, i, j)]);
  }
};
struct SavedInput {
  const ext (*x)[maxA];
  ext operator()(int i, int j) const { return x[i][j]; }
};

// The complex form's run on the input, A with imaginary parts +0 (A^H, wide, with -0: the
// conjugates of +0) and E with +0, as the complex form takes them.
template <class T, class Input>
[[gnu::noinline]] Status Recompute(Layout layout, Job jobu, Job jobvt, int m, int n, T* s, T* u,
                                   int ldu, T* vh, int ldvh, int p, T* uhe, int lduhe,
                                   const Input& input, Workspace& work) {
  const bool wide = m < n;
  const Plan plan = PlanOf(jobu, jobvt, m, n);
  const int k = plan.k, rows = plan.rows;
  Work(*w)[maxA] = work.a();
  Work(*uw)[maxA] = work.u();
  Work(*vw)[maxA] = work.v();
  float sw[maxA];
  const ext im = wide ? -csvd_internal::kExtZero : csvd_internal::kExtZero;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < k + p; ++j)
      w[i][j] = Work(input(i, j), j < k ? im : csvd_internal::kExtZero);
  FurtherReal<T, Work> further{layout, wide, rows, wide ? vh : u, wide ? ldvh : ldu};
  csvd_internal::Extras extras;
  if (plan.more > 0) extras = {plan.more, work.block(), &FurtherReal<T, Work>::Emit, &further};
  int scale = 0;
  if (!std::is_same<T, float>::value) extras.scale = &scale;
  const bool ok = csvd_internal::Decompose(w, rows, k, p, plan.nu, plan.nv, sw, uw, vw, extras);
  return Results(layout, wide, plan, m, n, p, ok, sw, scale, w, uw, vw, s, u, ldu, vh, ldvh, uhe,
                 lduhe, ColumnsOfU(jobu, m, n), RowsOfVh(jobvt, m, n));
}

// Recompute in the workspace's complex Workspace, or, up to maxA rows, in one in this frame.
template <class T, class Input>
Status RecomputeIn(RealWorkspace& work, Layout layout, Job jobu, Job jobvt, int m, int n, T* s,
                   T* u, int ldu, T* vh, int ldvh, int p, T* uhe, int lduhe, const Input& input) {
  if (work.complex() != nullptr)
    return Recompute(layout, jobu, jobvt, m, n, s, u, ldu, vh, ldvh, p, uhe, lduhe, input,
                     *work.complex());
  Workspace complex;  // up to maxA rows: in the frame, nothing to allocate
  return Recompute(layout, jobu, jobvt, m, n, s, u, ldu, vh, ldvh, p, uhe, lduhe, input, complex);
}

// The nonzero pattern of A (A^H when wide): each row's nonzero entries as a mask of up to maxA
// columns, those of the first k rows kept apart, the others joined.
class Pattern {
 public:
  void Add(int i, unsigned row) {
    if (i < maxA)
      rows_[i] = row;
    else
      below_ |= row;
  }
  // A splits at some b, 0 < b < k: every nonzero entry of rows 0..b-1 lies in columns 0..b-1,
  // and every one of the other rows in columns b..k-1 (a diagonal matrix, a rotation about an
  // axis, any matrix of two diagonal blocks), for a matrix of at least k rows.
  bool Splits(int rows, int k) const {
    unsigned above = 0;
    for (int b = 1; b < k; ++b) {
      above |= rows_[b - 1];
      if (above >> b != 0) continue;
      unsigned rest = below_;
      for (int i = b; i < rows && i < maxA; ++i) rest |= rows_[i];
      if ((rest & ((1u << b) - 1)) == 0) return true;
    }
    return false;
  }

 private:
  unsigned rows_[maxA] = {}, below_ = 0;
};

// The real form: the routine on the real element, and where its result is not Settled, once more
// on the complex element (Recompute). Each output comes from the last run, which writes all that
// the first wrote. A column past maxA goes to the caller's storage at once, which may share
// storage with the input: then the input is saved first and recomputed from the copy; otherwise
// nothing is written before the recompute and it reads the caller's arrays again.
//
// Where U or V is formed and A Splits, the real run is skipped, as it cannot settle. The
// reflections of steps k < b have no nonzero element in rows b.. and act on columns b.. with
// sums of products with zeros, which are zeros and leave those columns as they are; so the
// rows and columns of each block keep to themselves, row b-1 has no nonzero element past column
// b-1, and the bidiagonal has c[b] = 0 exactly. The QR sweeps never rotate across b (the split
// test stops at t[b] = 0 whatever the tolerance), and the back-transformations, the sort and the
// sign correction keep each column of U and V within one block. So every column of the first
// block has zeros in the rows of the second (at least one, for U in its first n columns and
// for V), and those zeros fail Settled. Either run gives the complex form's bits, so the choice
// changes no output; docs/bench.md, "Real matrices with zeros", has the figures.
template <class T>
Status DecomposeOne(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
                    T* u, int ldu, T* vh, int ldvh, int p, const T* e, int lde, T* uhe, int lduhe,
                    RealWorkspace& work) {
  using Real = csvd_internal::ext;
  const bool wide = m < n;
  const Plan plan = PlanOf(jobu, jobvt, m, n);
  const int k = plan.k, rows = plan.rows, nu = plan.nu, nv = plan.nv, np = k + p;
  const CallerInput<T> input{layout, wide, k, a, lda, e, lde};
  Real(*w)[maxA] = work.a();
  Real(*uw)[maxA] = work.u();
  Real(*vw)[maxA] = work.v();
  float sw[maxA];
  // Row by row of the routine's A, noting each row's pattern (a widened entry is a zero exactly
  // where the caller's is).
  Pattern pattern;
  for (int i = 0; i < rows; ++i) {
    unsigned row = 0;
    for (int j = 0; j < k; ++j) {
      const Real x = input(i, j);
      w[i][j] = x;
      row |= unsigned(x != 0) << j;
    }
    pattern.Add(i, row);
  }
  if ((nu > 0 || nv > 0) && pattern.Splits(rows, k))
    return RecomputeIn(work, layout, jobu, jobvt, m, n, s, u, ldu, vh, ldvh, p, uhe, lduhe, input);
  for (int i = 0; i < rows; ++i)
    for (int j = k; j < np; ++j) w[i][j] = input(i, j);
  Real(*saved)[maxA] = work.saved();
  if (plan.more > 0)
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < np; ++j) saved[i][j] = w[i][j];

  FurtherReal<T, Real> further{layout, wide, rows, wide ? vh : u, wide ? ldvh : ldu};
  csvd_internal::RealExtras extras;
  if (plan.more > 0) extras = {plan.more, work.block(), &FurtherReal<T, Real>::Emit, &further};
  int scale = 0;
  if (!std::is_same<T, float>::value) extras.scale = &scale;
  const bool ok = csvd_internal::Decompose(w, rows, k, p, nu, nv, sw, uw, vw, extras);
  // Entries that are not finite: s is NaN and nothing else is formed, as with complex elements.
  const bool settled =
      (!ok && std::isnan(sw[0])) ||
      (further.settled && csvd_internal::Settled(uw, rows, 0, nu) &&
       csvd_internal::Settled(vw, k, 0, nv) && csvd_internal::Settled(w, rows, k, np));
  if (!settled) {
    if (plan.more > 0)
      return RecomputeIn(work, layout, jobu, jobvt, m, n, s, u, ldu, vh, ldvh, p, uhe, lduhe,
                         SavedInput{saved});
    return RecomputeIn(work, layout, jobu, jobvt, m, n, s, u, ldu, vh, ldvh, p, uhe, lduhe, input);
  }
  return Results(layout, wide, plan, m, n, p, ok, sw, scale, w, uw, vw, s, u, ldu, vh, ldvh, uhe,
                 lduhe, ColumnsOfU(jobu, m, n), RowsOfVh(jobvt, m, n));
}

}  // namespace detail

namespace {

// svd's every check, in this one place, then its working storage and the routine's environment
// around the decomposition, for the complex forms (X std::complex<T>, Work detail::Workspace) and
// the real ones (X T, Work detail::RealWorkspace). The routine below takes its arguments as
// proven.
template <class Work, class T, class X>
Status Checked(Layout layout, Job jobu, Job jobvt, int m, int n, const X* a, int lda, T* s, X* u,
               int ldu, X* vh, int ldvh, int p, const X* e, int lde, X* uhe, int lduhe) {
  if (!detail::SizesFit(layout, jobu, jobvt, m, n, lda, ldu, ldvh, p, lde, lduhe))
    return Status::InvalidArgument;
  if (!detail::ArraysGiven(jobu, jobvt, m, n, a, s, u, vh, p, e, uhe))
    return Status::InvalidArgument;
  const int k = m < n ? m : n;
  const int cu = detail::ColumnsOfU(jobu, m, n), rv = detail::RowsOfVh(jobvt, m, n);
  const Span outputs[] = {SpanOf(s, k, sizeof(T)),
                          cu > 0 ? MatrixSpan(layout, u, ldu, m, cu) : Span{},
                          rv > 0 ? MatrixSpan(layout, vh, ldvh, rv, n) : Span{},
                          p > 0 ? MatrixSpan(layout, uhe, lduhe, m, p) : Span{}};
  if (AnyOverlap(outputs)) return Status::InvalidArgument;
  Work work;
  if (!work.Reserve(jobu, jobvt, m, n)) return Status::NoMemory;

  // The roundings into T happen in the routine's environment too, so that their bits do not
  // depend on the caller's rounding mode and an unmasked inexact exception does not trap.
  const csvd_internal::ModelEnvironment env;
  return detail::DecomposeOne(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh, p, e, lde,
                              uhe, lduhe, work);
}

}  // namespace

template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh, int p, RealIn<T> e, int lde,
           RealOut<T> uhe, int lduhe) {
  return Checked<detail::RealWorkspace>(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh, p,
                                        e, lde, uhe, lduhe);
}

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh, int p, RealIn<T> e, int lde,
           RealOut<T> uhe, int lduhe) {
  return svd(layout, jobu, detail::JobOfVh(want_vh), m, n, a, lda, s, u, ldu, vh, ldvh, p, e, lde,
             uhe, lduhe);
}

template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh) {
  return svd(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh, 0, nullptr, 1, nullptr, 1);
}

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh) {
  return svd(layout, jobu, detail::JobOfVh(want_vh), m, n, a, lda, s, u, ldu, vh, ldvh, 0, nullptr,
             1, nullptr, 1);
}

template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde, Out<T> uhe,
           int lduhe) {
  return Checked<detail::Workspace>(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh, p, e,
                                    lde, uhe, lduhe);
}

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde, Out<T> uhe,
           int lduhe) {
  return svd(layout, jobu, detail::JobOfVh(want_vh), m, n, a, lda, s, u, ldu, vh, ldvh, p, e, lde,
             uhe, lduhe);
}

template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh) {
  return svd(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh, 0, nullptr, 1, nullptr, 1);
}

template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh) {
  return svd(layout, jobu, detail::JobOfVh(want_vh), m, n, a, lda, s, u, ldu, vh, ldvh, 0, nullptr,
             1, nullptr, 1);
}

#define CSVD_INSTANTIATE_JOB(T, V)                                                            \
  template Status svd(Layout, Job, V, int, int, const std::complex<T>*, int, T*, Out<T>, int, \
                      Out<T>, int);                                                           \
  template Status svd(Layout, Job, V, int, int, const std::complex<T>*, int, T*, Out<T>, int, \
                      Out<T>, int, int, In<T>, int, Out<T>, int);
#define CSVD_INSTANTIATE(T)                                                                        \
  CSVD_INSTANTIATE_JOB(T, bool)                                                                    \
  CSVD_INSTANTIATE_JOB(T, Job)                                                                     \
  template Status detail::DecomposeOne(Layout, Job, Job, int, int, const std::complex<T>*, int,    \
                                       T*, Out<T>, int, Out<T>, int, int, In<T>, int, Out<T>, int, \
                                       detail::Workspace&);
#define CSVD_INSTANTIATE_REAL_JOB(T, V)                                                         \
  template Status svd(Layout, Job, V, int, int, const T*, int, T*, RealOut<T>, int, RealOut<T>, \
                      int);                                                                     \
  template Status svd(Layout, Job, V, int, int, const T*, int, T*, RealOut<T>, int, RealOut<T>, \
                      int, int, RealIn<T>, int, RealOut<T>, int);
#define CSVD_INSTANTIATE_REAL(T)                                                                   \
  CSVD_INSTANTIATE_REAL_JOB(T, bool)                                                               \
  CSVD_INSTANTIATE_REAL_JOB(T, Job)                                                                \
  template Status detail::DecomposeOne(Layout, Job, Job, int, int, const T*, int, T*, T*, int, T*, \
                                       int, int, const T*, int, T*, int, detail::RealWorkspace&);
CSVD_INSTANTIATE_REAL(float)
CSVD_INSTANTIATE_REAL(double)
#if CSVD_LONG_DOUBLE_EXTENDED
CSVD_INSTANTIATE_REAL(long double)
#endif
#undef CSVD_INSTANTIATE_REAL
#undef CSVD_INSTANTIATE_REAL_JOB
CSVD_INSTANTIATE(float)
CSVD_INSTANTIATE(double)
#if CSVD_LONG_DOUBLE_EXTENDED
CSVD_INSTANTIATE(long double)
#endif
#undef CSVD_INSTANTIATE
#undef CSVD_INSTANTIATE_JOB

}  // namespace csvd
