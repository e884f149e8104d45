// csvd._core: CSVD over a stack of matrices through the library's batched call, csvd::svd_batch,
// which shares each chunk of the stack among C++ threads while the GIL is released. Between
// chunks the GIL is taken back to look for signals, so that Ctrl-C interrupts a long stack. The
// public interface, its checks and its errors are in csvd/__init__.py; this module trusts the
// shapes it is given but still refuses what would make it read or write out of bounds, or read
// an element at an address unfit for its type.
//
// Each result comes out in the requested element type O. The batched call itself rounds the
// routine's values once into its own type R: O's precision where the input converts into it
// exactly, else long double (see Working). Where O is complex<R> it writes straight into the
// NumPy arrays; otherwise each chunk goes through a buffer of complex<R> and is stored into O:
// rounded once from long double where O is narrower than the input, or its real part taken
// where O is real (the factors of a real matrix are real: see __init__.py).
//
// Where long double cannot hold the extended values (CSVD_LONG_DOUBLE_EXTENDED is 0, svd/csvd.h)
// the library has no long double calls, and NumPy's long double need not even be this
// compiler's. There the module takes and gives no long double element, and refuses a result
// narrower than the input: only long double could carry the extended values to its one rounding,
// and rounding the call's double results again would be a second rounding.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "svd/csvd.hpp"
#include "svd/csvd_api_internal.h"
#include "svd/csvd_entry.h"
#include "svd/model_environment.h"

namespace py = pybind11;

namespace {

// The shapes the module takes: the library's, each side at most maxA for now (the module's
// stacks are laid out for small matrices).
bool ModuleShape(long long m, long long n, long long p) {
  return csvd_internal::ShapeWithin(m, n, p) && m <= maxA && n <= maxA;
}

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using Index = std::ptrdiff_t;

template <class X>
struct RealOf {
  using type = X;
};
template <class X>
struct RealOf<std::complex<X>> {
  using type = X;
};
template <class X>
using Real = typename RealOf<X>::type;
template <class X>
constexpr bool kComplex = !std::is_same_v<X, Real<X>>;

// The batched call's type for input parts X and result parts Y (each float, double or long
// double): Y where X widens into it exactly, so that the call's one rounding is the result's;
// else long double, whose exact values are then rounded once into Y here. (The call in X would
// round into X first: two roundings.)
template <class X, class Y>
using Working = std::conditional_t<(sizeof(Y) >= sizeof(X)), Y, long double>;
// Whether this build has the batched call for them: long double only where it holds the values.
template <class X, class Y>
constexpr bool kWorkable = sizeof(Y) >= sizeof(X) || CSVD_LONG_DOUBLE_EXTENDED;

// Exact widening of an input element into the batched call's complex<R>; a real part gets the
// imaginary part +0, as NumPy's conversion to a complex type gives.
template <class R, class X>
std::complex<R> Widen(const X& x) {
  if constexpr (kComplex<X>)
    return {R(x.real()), R(x.imag())};
  else
    return {R(x), R(0)};
}

// A result element of the batched call stored as O: each part rounded once (exact where O's
// precision is R's), the real part alone for a real O.
template <class O, class R>
O Narrow(const std::complex<R>& z) {
  if constexpr (kComplex<O>)
    return {static_cast<Real<O>>(z.real()), static_cast<Real<O>>(z.imag())};
  else
    return static_cast<O>(z.real());
}

template <class O>
bool Finite(const O& x) {
  if constexpr (kComplex<O>)
    return std::isfinite(x.real()) && std::isfinite(x.imag());
  else
    return std::isfinite(x);
}

// The shapes of one call: A is m-by-n with p extra columns; U has cu columns (0: none), V^H is
// formed when vr > 0 and then has vr rows (n, or min(m, n) for a wide A's thin factors).
struct Shape {
  int m, n, p, k, cu, vr;
  Job jobu;
  bool vh() const { return vr > 0; }
};

// The stack of one call: A (count, m, n) of element In, E (count, m, p) of complex<R> or null,
// and the results of element O (s of Real<O>), each C-contiguous; those not formed are null.
template <class In, class O>
struct Stack {
  using R = Working<Real<In>, Real<O>>;
  using C = std::complex<R>;
  static constexpr bool kDirect = std::is_same_v<O, C>;  // the batched call writes O itself

  const In* a;
  const C* e;
  Real<O>* s;
  O *u, *vh, *uhe;
};

// Per chunk, the batched call's side of whatever does not go straight into the results.
// Storage for a chunk's elements, left uninitialized: each chunk writes what it reads. From 2 MiB
// on it is taken in whole huge pages and marked for them where the system has them, so that its
// first touch costs a few page faults rather than one per 4 KiB (NumPy marks the results' large
// arrays alike).
template <class X>
class Buffer {
  static_assert(std::is_trivially_copyable_v<X> && std::is_trivially_destructible_v<X>);
  static constexpr std::size_t kPage = std::size_t{1} << 21;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> data_;
  std::size_t size_ = 0;

 public:
  X* Sized(Index elements) {
    const auto want = static_cast<std::size_t>(elements);
    if (want > size_) {
      std::size_t bytes = want * sizeof(X);
      const bool huge = bytes >= kPage;
      if (huge) bytes = (bytes + kPage - 1) / kPage * kPage;
      data_.reset(huge ? std::aligned_alloc(kPage, bytes) : std::malloc(bytes));
      if (!data_) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
      if (huge) madvise(data_.get(), bytes, MADV_HUGEPAGE);  // advice only: nothing to act on
#endif
      size_ = bytes / sizeof(X);
    }
    return static_cast<X*>(data_.get());
  }
};

template <class C>
struct Buffers {
  Buffer<C> a, u, vh, uhe;
  Buffer<Real<C>> s;
  Buffer<Status> status;
};

// Chunk for a real A with real results and no extra columns: the batched call's real form, whose
// every bit is the real part of the complex form's (svd/csvd.hpp), so that each result is the one
// the complex call and Narrow give, at the real form's speed. Its own buffers, of R, where the
// call cannot take the input or write O itself.
template <class In, class O>
Index RealChunk(const Stack<In, O>& x, const Shape& sh, Index k0, int count, int threads,
                Status& why) {
  using R = typename Stack<In, O>::R;
  constexpr bool direct = std::is_same_v<O, R>;
  const int m = sh.m, n = sh.n;
  const Index sa = Index{m} * n, su = Index{m} * sh.cu, svh = Index{n} * n, sv = Index{sh.vr} * n;
  Buffer<R> wa, ws, wu, wvh;
  Buffer<Status> wstatus;
  const R* a;
  if constexpr (std::is_same_v<In, R>) {
    a = x.a + k0 * sa;
  } else {
    R* w = wa.Sized(count * sa);
    const In* from = x.a + k0 * sa;
    for (Index i = 0; i < count * sa; ++i) w[i] = R(from[i]);  // exact
    a = w;
  }
  const bool vhDirect = direct && sh.vr == n;
  R* s;
  R* u = nullptr;
  R* vh = nullptr;
  if constexpr (direct) {
    s = x.s + k0 * sh.k;
    if (sh.cu > 0) u = x.u + k0 * su;
    if (sh.vh() && vhDirect) vh = x.vh + k0 * svh;
  } else {
    s = ws.Sized(count * Index{sh.k});
    if (sh.cu > 0) u = wu.Sized(count * su);
  }
  if (sh.vh() && !vhDirect) vh = wvh.Sized(count * svh);
  Status* status = wstatus.Sized(count);
  const Index ld = std::max(1, sh.cu);
  csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.vh(), m, n, count, a, n, sa, s, sh.k, u,
                     static_cast<int>(ld), su, vh, n, svh, status, threads);
  if (!direct || !vhDirect) {
    // As Chunk stores them: each value rounded once into O, in the routine's environment.
    const csvd_internal::ModelEnvironment env;
    for (int c = 0; c < count; ++c) {
      if constexpr (!direct) {
        for (Index i = 0; i < sh.k; ++i)
          x.s[(k0 + c) * sh.k + i] = static_cast<Real<O>>(s[c * sh.k + i]);
        const Real<O> largest = x.s[(k0 + c) * sh.k];
        const bool lost = std::isinf(largest) ||
                          (s[c * sh.k] > 0 && !(largest >= std::numeric_limits<Real<O>>::min()));
        if (lost && (status[c] == Status::Ok || status[c] == Status::NoConvergence))
          status[c] = Status::OutOfRange;
      }
      if (status[c] == Status::NotFinite) continue;  // nothing written but s
      if (sh.cu > 0 && !direct)
        for (Index i = 0; i < su; ++i) x.u[(k0 + c) * su + i] = static_cast<O>(u[c * su + i]);
      if (sh.vh() && !vhDirect)  // the first vr rows
        for (Index i = 0; i < sv; ++i) x.vh[(k0 + c) * sv + i] = static_cast<O>(vh[c * svh + i]);
    }
  }
  for (int c = 0; c < count; ++c)
    if (status[c] != Status::Ok) {
      why = status[c];
      return c;
    }
  return -1;
}

// The batched call on matrices k0..k0+count-1 of the stack, then their results stored into O
// where the call could not write them directly. Returns the index in the chunk of the first
// matrix whose status is not Ok (its status in why), or -1.
template <class In, class O>
Index Chunk(const Stack<In, O>& x, const Shape& sh, Index k0, int count, int threads,
            Buffers<typename Stack<In, O>::C>& buf, Status& why) {
  using R = typename Stack<In, O>::R;
  using C = typename Stack<In, O>::C;
  if constexpr (!kComplex<In> && !kComplex<O>)
    if (sh.p == 0) return RealChunk(x, sh, k0, count, threads, why);
  constexpr bool direct = Stack<In, O>::kDirect;
  const int m = sh.m, n = sh.n, p = sh.p;
  const Index sa = Index{m} * n, su = Index{m} * sh.cu, svh = Index{n} * n, sv = Index{sh.vr} * n,
              se = Index{m} * p;

  const C* a;
  if constexpr (std::is_same_v<In, C>) {
    a = x.a + k0 * sa;
  } else {
    C* w = buf.a.Sized(count * sa);
    const In* from = x.a + k0 * sa;
    for (Index i = 0; i < count * sa; ++i) w[i] = Widen<R>(from[i]);
    a = w;
  }
  R* s;
  if constexpr (std::is_same_v<Real<O>, R>)
    s = x.s + k0 * sh.k;
  else
    s = buf.s.Sized(count * Index{sh.k});
  const bool uDirect = direct, vhDirect = direct && sh.vr == n;
  C* u = nullptr;
  C* vh = nullptr;
  C* uhe = nullptr;
  if (sh.cu > 0) {
    if constexpr (direct) u = x.u + k0 * su;
    if (!uDirect) u = buf.u.Sized(count * su);
  }
  if (sh.vh()) {
    if constexpr (direct)
      if (vhDirect) vh = x.vh + k0 * svh;
    if (!vhDirect) vh = buf.vh.Sized(count * svh);
  }
  if (p > 0) {
    if constexpr (direct) uhe = x.uhe + k0 * se;
    if (!direct) uhe = buf.uhe.Sized(count * se);
  }
  Status* status = buf.status.Sized(count);

  const Index ld = std::max(1, sh.cu);
  if (p > 0)
    csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.vh(), m, n, count, a, n, sa, s, sh.k, u,
                       static_cast<int>(ld), su, vh, n, svh, p, x.e + k0 * se, p, se, uhe, p, se,
                       status, threads);
  else
    csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.vh(), m, n, count, a, n, sa, s, sh.k, u,
                       static_cast<int>(ld), su, vh, n, svh, status, threads);

  // Results the call did not write as O: stored here, in the routine's floating-point
  // environment where they are rounded. The singular values are floats scaled by a power of two:
  // exact in every type that holds them. A narrower O than R may not: as the call in O's own
  // type says, the largest value must lie in O's normal range (out of range is named before no
  // convergence).
  if constexpr (!std::is_same_v<Real<O>, R>) {
    const csvd_internal::ModelEnvironment env;
    for (int c = 0; c < count; ++c) {
      for (Index i = 0; i < sh.k; ++i)
        x.s[(k0 + c) * sh.k + i] = static_cast<Real<O>>(s[c * sh.k + i]);
      const Real<O> largest = x.s[(k0 + c) * sh.k];
      const bool lost = std::isinf(largest) ||
                        (s[c * sh.k] > 0 && !(largest >= std::numeric_limits<Real<O>>::min()));
      if (lost && (status[c] == Status::Ok || status[c] == Status::NoConvergence))
        status[c] = Status::OutOfRange;
    }
  }
  if (!uDirect || !vhDirect || (p > 0 && !direct)) {
    const csvd_internal::ModelEnvironment env;
    for (int c = 0; c < count; ++c) {
      if (status[c] == Status::NotFinite) continue;  // nothing written but s
      if (sh.cu > 0 && !uDirect)
        for (Index i = 0; i < su; ++i) x.u[(k0 + c) * su + i] = Narrow<O>(u[c * su + i]);
      if (sh.vh() && !vhDirect)  // the first vr rows
        for (Index i = 0; i < sv; ++i) x.vh[(k0 + c) * sv + i] = Narrow<O>(vh[c * svh + i]);
      if (p > 0 && !direct)
        for (Index i = 0; i < se; ++i) {
          O& y = x.uhe[(k0 + c) * se + i];
          y = Narrow<O>(uhe[c * se + i]);
          // U^H E can leave O's range though it fits R's: as the single call says, no result.
          if (!Finite(y) && status[c] == Status::Ok) status[c] = Status::OutOfRange;
        }
    }
  }
  for (int c = 0; c < count; ++c)
    if (status[c] != Status::Ok) {
      why = status[c];
      return c;
    }
  return -1;
}

// A result array. Every element of it is written before the call returns it: by the batched
// call (all it declares, for every matrix whose entries are finite; the call is discarded
// otherwise) or by the stores after it. So it comes from numpy.empty, which takes large arrays
// in huge pages, where numpy.zeros (calloc) takes fresh 4 KiB pages, a page fault each at the
// first write. Long double results come zeroed all the same: their 6 padding bytes are not
// written, and zero they make equal results equal byte for byte.
py::array Result(const std::vector<Index>& shape, const py::dtype& dtype) {
  py::tuple t(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) t[i] = shape[i];
  const bool extended = dtype.kind() == 'c' ? dtype.itemsize() == 32 : dtype.itemsize() == 16;
  return py::module_::import("numpy").attr(extended ? "zeros" : "empty")(t, dtype);
}

bool Aligned(const py::array& x) {
  return (x.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
}

// Chunks of the stack last about this long, so that a signal is seen within a fraction of a
// second, and the start and end of the batched call's threads (about a millisecond for 15 of
// them) cost little beside a chunk. The first chunk gives each thread kFirstShare matrices (tens
// of milliseconds at 8x8), and each next one is sized from the speed of the last, growing at
// most kGrowth-fold; a rest of at most one chunk goes with it, so that a stack of up to twice
// the first chunk is one batched call.
constexpr double kChunkSeconds = 0.05;
constexpr Index kFirstShare = 4096;
constexpr double kGrowth = 16;
// Buffers stay below this many bytes each.
constexpr Index kBufferBytes = Index{1} << 24;

template <class In, class O>
py::tuple Run(const py::array& a_any, const py::object& e_any, int jobu, bool want_vh, bool full,
              int threads) {
  using C = typename Stack<In, O>::C;
  const auto a = py::reinterpret_borrow<py::array_t<In, py::array::c_style>>(a_any);
  const Index count = a.shape(0), rows = a.shape(1), cols = a.shape(2);
  if (!Aligned(a)) throw py::type_error("a must be aligned");
  Index columns = 0;  // p
  py::array_t<C, py::array::c_style> e;
  if (!e_any.is_none()) {
    if (!py::isinstance<py::array_t<C, py::array::c_style>>(e_any))
      throw py::type_error("extra must be a C-contiguous array of the complex type of the call");
    e = py::reinterpret_borrow<py::array_t<C, py::array::c_style>>(e_any);
    if (!Aligned(e)) throw py::type_error("extra must be aligned");
    if (e.ndim() != 3 || e.shape(0) != count || e.shape(1) != rows)
      throw py::value_error("extra must have the shape (count, m, p)");
    columns = e.shape(2);
  }
  // The library's limits, checked at full width before the narrowing to int.
  if (!ModuleShape(rows, cols, columns))
    throw py::value_error("the shape lies outside 1 <= m, n <= 8, and m >= n, n + p <= 8 with E");
  if (jobu < 0 || jobu > 2) throw py::value_error("jobu must be 0, 1 or 2");
  if (threads < 1) throw py::value_error("threads must be at least 1");

  Shape sh;
  sh.m = static_cast<int>(rows), sh.n = static_cast<int>(cols), sh.p = static_cast<int>(columns);
  sh.k = std::min(sh.m, sh.n);
  sh.jobu = jobu == 0 ? Job::None : jobu == 1 ? Job::Thin : Job::Full;
  sh.cu = csvd::detail::ColumnsOfU(sh.jobu, sh.m, sh.n);
  sh.vr = !want_vh ? 0 : full ? sh.n : sh.k;

  const py::dtype type = py::dtype::of<O>(), real = py::dtype::of<Real<O>>();
  py::array s = Result({count, sh.k}, real);
  py::object u = py::none(), vh = py::none(), uhe = py::none();
  Stack<In, O> x{a.data(),
                 sh.p > 0 ? e.data() : nullptr,
                 static_cast<Real<O>*>(s.mutable_data()),
                 nullptr,
                 nullptr,
                 nullptr};
  if (sh.cu > 0) {
    py::array arr = Result({count, sh.m, sh.cu}, type);
    x.u = static_cast<O*>(arr.mutable_data());
    u = arr;
  }
  if (sh.vh()) {
    py::array arr = Result({count, sh.vr, sh.n}, type);
    x.vh = static_cast<O*>(arr.mutable_data());
    vh = arr;
  }
  if (!e_any.is_none()) {
    py::array arr = Result({count, sh.m, sh.p}, type);
    x.uhe = static_cast<O*>(arr.mutable_data());
    uhe = arr;
  }

  // The largest chunk: within an int, and within the buffers' bound where there are buffers.
  const Index perMatrix =
      Index(sizeof(C)) * std::max({sh.m * sh.n, sh.m * sh.cu, sh.n * sh.n, sh.m * sh.p});
  const Index largest =
      std::min<Index>(INT32_MAX / 64, std::max<Index>(1, kBufferBytes / perMatrix));
  Index chunk = std::min<Index>(largest, kFirstShare * threads);
  Buffers<C> buf;
  using Clock = std::chrono::steady_clock;
  for (Index done = 0; done < count;) {
    const Index rest = count - done;
    const int now = static_cast<int>(rest <= 2 * chunk ? std::min(rest, largest) : chunk);
    const int used = std::min(threads, now);
    Index bad;
    Status why = Status::Ok;
    const auto start = Clock::now();
    {
      py::gil_scoped_release release;
      bad = Chunk(x, sh, done, now, used, buf, why);
    }
    if (bad >= 0) return py::make_tuple(s, u, vh, uhe, done + bad, static_cast<int>(why));
    done += now;
    // Ctrl-C: the KeyboardInterrupt propagates, and the results made so far go with the arrays.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double most = kGrowth * double(now);
    const double fit = seconds > 0 ? std::min(kChunkSeconds / seconds * double(now), most) : most;
    chunk = std::clamp<Index>(static_cast<Index>(fit), std::min<Index>(largest, threads), largest);
  }
  return py::make_tuple(s, u, vh, uhe, Index{-1}, static_cast<int>(Status::Ok));
}

#if CSVD_LONG_DOUBLE_EXTENDED
constexpr const char* kTypes =
    "a must be a C-contiguous array of dtype complex64, complex128, clongdouble, float32, "
    "float64 or longdouble, in the machine's byte order";
#else
constexpr const char* kTypes =
    "a must be a C-contiguous array of dtype complex64, complex128, float32 or float64, in the "
    "machine's byte order (this platform's long double cannot hold the extended values)";
#endif

// The call with the result element O, for the first of the input elements In, Rest... that a
// has.
template <class O, class In, class... Rest>
py::tuple WithInput(const py::array& a, const py::object& e, int jobu, bool want_vh, bool full,
                    int threads) {
  if (py::isinstance<py::array_t<In, py::array::c_style>>(a)) {
    if constexpr (kComplex<In> && !kComplex<O>)
      throw py::type_error("a real result type needs a real input");
    else if constexpr (!kWorkable<Real<In>, Real<O>>)
      throw py::type_error(
          "a result narrower than the input needs long double, which on this platform cannot "
          "hold the extended values: ask for the input's precision");
    else
      return Run<In, O>(a, e, jobu, want_vh, full, threads);
  }
  if constexpr (sizeof...(Rest) > 0) {
    return WithInput<O, Rest...>(a, e, jobu, want_vh, full, threads);
  } else {
    throw py::type_error(kTypes);
  }
}

template <class O>
py::tuple WithResult(const py::array& a, const py::object& e, int jobu, bool want_vh, bool full,
                     int threads) {
#if CSVD_LONG_DOUBLE_EXTENDED
  return WithInput<O, std::complex<float>, std::complex<double>, std::complex<long double>, float,
                   double, long double>(a, e, jobu, want_vh, full, threads);
#else
  return WithInput<O, std::complex<float>, std::complex<double>, float, double>(a, e, jobu, want_vh,
                                                                                full, threads);
#endif
}

py::tuple Decompose(const py::array& a, const py::object& e, int jobu, bool want_vh, bool full,
                    const py::dtype& result, int threads) {
  if (a.ndim() != 3) throw py::value_error("a must have the shape (count, m, n)");
  const auto is = [&](auto sample) { return result.is(py::dtype::of<decltype(sample)>()); };
  const auto call = [&](auto sample) {
    return WithResult<decltype(sample)>(a, e, jobu, want_vh, full, threads);
  };
  // py::dtype::is compares the objects; NumPy keeps one object per built-in type, but a dtype
  // made another way is compared by value.
  const auto same = [&](auto sample) {
    return is(sample) || result.equal(py::dtype::of<decltype(sample)>());
  };
  if (same(std::complex<float>{})) return call(std::complex<float>{});
  if (same(std::complex<double>{})) return call(std::complex<double>{});
  if (same(float{})) return call(float{});
  if (same(double{})) return call(double{});
#if CSVD_LONG_DOUBLE_EXTENDED
  if (same(std::complex<long double>{})) return call(std::complex<long double>{});
  if (same(static_cast<long double>(0))) return call(static_cast<long double>(0));
  throw py::type_error(
      "the result type must be one of complex64, complex128, clongdouble, "
      "float32, float64 and longdouble");
#else
  throw py::type_error(
      "the result type must be one of complex64, complex128, float32 and float64 (this "
      "platform's long double cannot hold the extended values)");
#endif
}

}  // namespace

PYBIND11_MODULE(_core, mod) {
  mod.doc() = "CSVD over stacks of matrices through the batched call (the engine behind csvd.svd).";
  mod.attr("MAX_SIZE") = maxA;
  // Whether the long double types (the extended values themselves) are taken and given.
  mod.attr("EXTENDED") = bool(CSVD_LONG_DOUBLE_EXTENDED);
  mod.def(
      "within_limits", [](Index m, Index n, Index p) { return ModuleShape(m, n, p); }, py::arg("m"),
      py::arg("n"), py::arg("p"),
      "within_limits(m, n, p) -> bool: whether the library takes m-by-n matrices (wide ones\n"
      "through their conjugate transpose) with p extra columns.");
  // The names of the statuses a failed matrix can have, by their numbers in the results.
  py::dict statuses;
  for (Status st : {Status::Ok, Status::InvalidArgument, Status::NotFinite, Status::NoConvergence,
                    Status::OutOfRange})
    statuses[py::int_(static_cast<int>(st))] = csvd::to_string(st);
  mod.attr("STATUS") = statuses;
  mod.attr("NOT_FINITE") = static_cast<int>(Status::NotFinite);
  mod.attr("NO_CONVERGENCE") = static_cast<int>(Status::NoConvergence);
  mod.attr("OUT_OF_RANGE") = static_cast<int>(Status::OutOfRange);
  mod.def(
      "decompose", &Decompose, py::arg("a"), py::arg("extra"), py::arg("jobu"), py::arg("want_vh"),
      py::arg("full"), py::arg("result"), py::arg("threads"),
      R"doc(decompose(a, extra, jobu, want_vh, full, result, threads) -> (s, u, vh, uhe, failed, status)

Runs the batched call on every matrix of the C-contiguous, aligned stack a (count, m, n), of
dtype complex64, complex128, clongdouble, float32, float64 or longdouble, with the extra columns
extra (count, m, p) or None, of the complex dtype of the call's precision: the result's where
a's is at most that, else clongdouble. jobu is 0 (no U), 1 (min(m, n) columns) or 2 (m columns); want_vh forms V^H, with
n rows when full, else min(m, n). result is the dtype of u, vh and U^H E (s has its real type);
a real result needs a real a. Returns s, u, vh, U^H E (None where not formed), then the index of
the first matrix whose status is not Ok and that status, or -1 and 0 (Ok). After a failure the
results are incomplete: the caller discards them.)doc");
}
