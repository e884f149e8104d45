// csvd._core: CSVD over a stack of matrices through the library's batched call, csvd::svd_batch,
// which shares each chunk of the stack among C++ threads while the GIL is released. Between
// chunks the GIL is taken back to look for signals, so that Ctrl-C interrupts a long stack. The
// public interface, its checks and its errors are in csvd/__init__.py; this module trusts the
// shapes it is given but still refuses what would make it read or write out of bounds, or read
// an element at an address unfit for its type. It includes the installed headers alone
// (svd/csvd.hpp and svd/csvd_support.hpp), so that it builds against the installed package.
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
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "svd/csvd.hpp"
#include "svd/csvd_support.hpp"

namespace py = pybind11;

namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using Index = std::ptrdiff_t;

// The library's longest side (max(m, n) <= INT_MAX / maxA), and the most elements of one matrix
// argument: every offset within it, (rows - 1) * ld + cols - 1 with ld = cols here, is an int.
constexpr Index kLongest = INT_MAX / maxA;
constexpr Index kMaxElements = Index{INT_MAX} + 1;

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

// The shapes of one call: A is m-by-n with p extra columns; U has cu columns (0: none), V^H has
// vr rows (0: none; n, or min(m, n) for a wide A's thin factors), as jobu and jobvt ask.
struct Shape {
  int m, n, p, k, cu, vr;
  Job jobu, jobvt;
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

// Kept from one chunk to the next, so that a chunk takes no new pages where the last one's were
// enough: complex ones for the complex form, real ones for the real form (s serves both).
template <class C>
struct Buffers {
  Buffer<C> a, u, vh, uhe;
  Buffer<Real<C>> s;
  Buffer<Status> status;
  Buffer<Real<C>> real_a, real_u, real_vh;
};

// What the batched call on one chunk found: the index in the chunk of the first matrix whose
// status is not Ok and that status (-1 and Ok for none), or that the call refused the chunk's
// arguments, so that no status and no result was written.
struct Found {
  Index first = -1;
  Status why = Status::Ok;
  bool refused = false;
};

// The k singular values of each of count matrices, s as the call gave them in R, rounded once
// into V (exact wherever V holds them: they are floats scaled by a power of two); a matrix whose
// largest value leaves V's normal range that way is OutOfRange. Called in the routine's
// environment, where the roundings are made.
template <class R, class V>
void StoreValues(const R* s, int count, Index k, V* out, Status* status) {
  for (int c = 0; c < count; ++c) {
    for (Index i = 0; i < k; ++i) out[c * k + i] = static_cast<V>(s[c * k + i]);
    const V largest = out[c * k];
    const bool lost =
        std::isinf(largest) || (s[c * k] > 0 && !(largest >= std::numeric_limits<V>::min()));
    if (lost) status[c] = csvd::prevailing(status[c], Status::OutOfRange);
  }
}

// Chunk for a real A with real results and no extra columns: the batched call's real form, whose
// every bit is the real part of the complex form's (svd/csvd.hpp), so that each result is the one
// the complex call and Narrow give, at the real form's speed. Where the call cannot take the
// input or write O itself it goes through buf's real buffers, of R.
template <class In, class O>
Found RealChunk(const Stack<In, O>& x, const Shape& sh, Index k0, int count, int threads,
                Buffers<typename Stack<In, O>::C>& buf) {
  using R = typename Stack<In, O>::R;
  constexpr bool direct = std::is_same_v<O, R>;
  const int m = sh.m, n = sh.n;
  const Index sa = Index{m} * n, su = Index{m} * sh.cu, sv = Index{sh.vr} * n;
  const R* a;
  if constexpr (std::is_same_v<In, R>) {
    a = x.a + k0 * sa;
  } else {
    R* w = buf.real_a.Sized(count * sa);
    const In* from = x.a + k0 * sa;
    for (Index i = 0; i < count * sa; ++i) w[i] = R(from[i]);  // exact
    a = w;
  }
  R* s;
  R* u = nullptr;
  R* vh = nullptr;
  if constexpr (direct) {
    s = x.s + k0 * sh.k;
    if (sh.cu > 0) u = x.u + k0 * su;
    if (sh.vh()) vh = x.vh + k0 * sv;
  } else {
    s = buf.s.Sized(count * Index{sh.k});
    if (sh.cu > 0) u = buf.real_u.Sized(count * su);
    if (sh.vh()) vh = buf.real_vh.Sized(count * sv);
  }
  Status* status = buf.status.Sized(count);
  const Index ld = std::max(1, sh.cu);
  const Status result =
      csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.jobvt, m, n, count, a, n, sa, s, sh.k, u,
                         static_cast<int>(ld), su, vh, n, sv, status, threads);
  Found found;
  if (result == Status::InvalidArgument) {  // checked for the whole chunk: nothing written
    found.refused = true;
    return found;
  }
  if constexpr (!direct) {
    // As Chunk stores them: each value rounded once into O, in the routine's environment; the
    // largest value must lie in O's normal range.
    const csvd::ModelScope env;
    StoreValues(s, count, sh.k, x.s + k0 * sh.k, status);
    for (int c = 0; c < count; ++c) {
      if (status[c] == Status::NotFinite || status[c] == Status::NoMemory)
        continue;  // nothing written but s, or nothing at all
      if (sh.cu > 0)
        for (Index i = 0; i < su; ++i) x.u[(k0 + c) * su + i] = static_cast<O>(u[c * su + i]);
      if (sh.vh())
        for (Index i = 0; i < sv; ++i) x.vh[(k0 + c) * sv + i] = static_cast<O>(vh[c * sv + i]);
    }
  }
  for (int c = 0; c < count; ++c)
    if (status[c] != Status::Ok) {
      found.first = c;
      found.why = status[c];
      break;
    }
  return found;
}

// The batched call on matrices k0..k0+count-1 of the stack, then their results stored into O
// where the call could not write them directly.
template <class In, class O>
Found Chunk(const Stack<In, O>& x, const Shape& sh, Index k0, int count, int threads,
            Buffers<typename Stack<In, O>::C>& buf) {
  using R = typename Stack<In, O>::R;
  using C = typename Stack<In, O>::C;
  if constexpr (!kComplex<In> && !kComplex<O>)
    if (sh.p == 0) return RealChunk(x, sh, k0, count, threads, buf);
  constexpr bool direct = Stack<In, O>::kDirect;
  const int m = sh.m, n = sh.n, p = sh.p;
  const Index sa = Index{m} * n, su = Index{m} * sh.cu, sv = Index{sh.vr} * n, se = Index{m} * p;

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
  C* u = nullptr;
  C* vh = nullptr;
  C* uhe = nullptr;
  if (sh.cu > 0) {
    if constexpr (direct)
      u = x.u + k0 * su;
    else
      u = buf.u.Sized(count * su);
  }
  if (sh.vh()) {
    if constexpr (direct)
      vh = x.vh + k0 * sv;
    else
      vh = buf.vh.Sized(count * sv);
  }
  if (p > 0) {
    if constexpr (direct) uhe = x.uhe + k0 * se;
    if (!direct) uhe = buf.uhe.Sized(count * se);
  }
  Status* status = buf.status.Sized(count);

  const Index ld = std::max(1, sh.cu);
  const Status result =
      p > 0 ? csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.jobvt, m, n, count, a, n, sa, s,
                                 sh.k, u, static_cast<int>(ld), su, vh, n, sv, p, x.e + k0 * se, p,
                                 se, uhe, p, se, status, threads)
            : csvd::svd_batch<R>(Layout::RowMajor, sh.jobu, sh.jobvt, m, n, count, a, n, sa, s,
                                 sh.k, u, static_cast<int>(ld), su, vh, n, sv, status, threads);
  Found found;
  if (result == Status::InvalidArgument) {  // checked for the whole chunk: nothing written
    found.refused = true;
    return found;
  }

  // Results the call did not write as O: stored here, in the routine's floating-point
  // environment where they are rounded. The singular values are floats scaled by a power of two:
  // exact in every type that holds them. A narrower O than R may not: as the call in O's own
  // type says, the largest value must lie in O's normal range.
  if constexpr (!std::is_same_v<Real<O>, R>) {
    const csvd::ModelScope env;
    StoreValues(s, count, sh.k, x.s + k0 * sh.k, status);
  }
  if constexpr (!direct) {
    const csvd::ModelScope env;
    for (int c = 0; c < count; ++c) {
      if (status[c] == Status::NotFinite || status[c] == Status::NoMemory)
        continue;  // nothing written but s, or nothing at all
      if (sh.cu > 0)
        for (Index i = 0; i < su; ++i) x.u[(k0 + c) * su + i] = Narrow<O>(u[c * su + i]);
      if (sh.vh())
        for (Index i = 0; i < sv; ++i) x.vh[(k0 + c) * sv + i] = Narrow<O>(vh[c * sv + i]);
      if (p > 0)
        for (Index i = 0; i < se; ++i) {
          O& y = x.uhe[(k0 + c) * se + i];
          y = Narrow<O>(uhe[c * se + i]);
          // U^H E can leave O's range though it fits R's: a cause beside the call's, named
          // before or after it as svd names its own (OutOfRange before NoConvergence).
          if (!Finite(y)) status[c] = csvd::prevailing(status[c], Status::OutOfRange);
        }
    }
  }
  for (int c = 0; c < count; ++c)
    if (status[c] != Status::Ok) {
      found.first = c;
      found.why = status[c];
      break;
    }
  return found;
}

// A result array. Every element of it is written before the call returns it: by the batched
// call (all it declares, for every matrix whose entries are finite; the call is discarded
// otherwise) or by the stores after it. So it is left uninitialized, as numpy.empty leaves it:
// NumPy's own allocation, which takes large arrays in huge pages, where numpy.zeros (calloc)
// takes fresh 4 KiB pages, a page fault each at the first write. It is made through NumPy's C
// interface, without the lookup and call of numpy.empty. Long double results come from
// numpy.zeros all the same: their 6 padding bytes are not written, and zero they make equal
// results equal byte for byte.
py::array Result(const std::vector<Index>& shape, const py::dtype& dtype) {
  const bool extended = dtype.kind() == 'c' ? dtype.itemsize() == 32 : dtype.itemsize() == 16;
  if (!extended) return py::array(dtype, shape);
  py::tuple t(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) t[i] = shape[i];
  return py::module_::import("numpy").attr("zeros")(t, dtype);
}

bool Aligned(const py::array& x) {
  return (x.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
}

// Chunks of the stack last about kChunkSeconds, so that a signal is seen within a fraction of a
// second, and the start and end of the batched call's threads (about a millisecond for 15 of
// them) cost little beside a chunk. How long a matrix takes is not known before some are done:
// at 8x8 from 6 us (the x87 unit) to some 250 us (SoftExt, slower still where there is no
// 128-bit integer). So a stack of more than 2 kProbe matrices per thread begins with kProbe
// matrices on the calling thread alone, a few milliseconds at most and no thread to start, whose
// time sizes the first chunk; each next chunk gives each of its threads what the last one's did
// per thread in kChunkSeconds, at most kGrowth times as much. A rest of at most one chunk goes
// with the last. Matrices larger than maxA by maxA take longer in proportion to the elements of
// their largest array: the probe and the first shares hold fewer of them (one of a million
// rows).
constexpr double kChunkSeconds = 0.05;
constexpr Index kProbe = 16;
constexpr double kGrowth = 16;
// Buffers stay below this many bytes each (a chunk's buffer holds one matrix's at least).
constexpr Index kBufferBytes = Index{1} << 24;

// The bytes per matrix of the largest buffer that a chunk of this call needs: of those arrays
// that the batched call cannot read or write in place (a of another type than the call's, s of
// another precision, the factors and U^H E of another type), and the statuses.
template <class In, class O>
Index BufferBytesPerMatrix(const Shape& sh) {
  using S = Stack<In, O>;
  using C = typename S::C;
  Index most = sizeof(Status);
  if constexpr (!std::is_same_v<In, C>) most = std::max(most, Index(sizeof(C)) * sh.m * sh.n);
  if constexpr (!std::is_same_v<Real<O>, typename S::R>)
    most = std::max(most, Index(sizeof(typename S::R)) * sh.k);
  if constexpr (!S::kDirect)
    most = std::max<Index>({most, Index(sizeof(C)) * sh.m * sh.cu, Index(sizeof(C)) * sh.vr * sh.n,
                            Index(sizeof(C)) * sh.m * sh.p});
  return most;
}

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
  if (!csvd::shape_within(rows, cols, columns))
    throw py::value_error(
        "the shape lies outside 1 <= min(m, n) <= 8, max(m, n) <= INT_MAX / 8, and m >= n, "
        "n + p <= 8 with E");
  if (jobu < 0 || jobu > 2) throw py::value_error("jobu must be 0, 1 or 2");
  if (threads < 0) throw py::value_error("threads must be at least 0");

  Shape sh;
  sh.m = static_cast<int>(rows), sh.n = static_cast<int>(cols), sh.p = static_cast<int>(columns);
  sh.k = std::min(sh.m, sh.n);
  sh.jobu = jobu == 0 ? Job::None : jobu == 1 ? Job::Thin : Job::Full;
  sh.jobvt = !want_vh ? Job::None : full ? Job::Full : Job::Thin;
  sh.cu = csvd::columns_of_u(sh.jobu, sh.m, sh.n);
  sh.vr = csvd::rows_of_vh(sh.jobvt, sh.m, sh.n);
  // A full factor of a long side can pass the int offsets of the library's matrices.
  if (Index{sh.m} * sh.cu > kMaxElements || Index{sh.vr} * sh.n > kMaxElements)
    throw py::value_error("a full factor has more than 2**31 elements");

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
  const Index perMatrix = BufferBytesPerMatrix<In, O>(sh);
  const Index largest =
      std::min<Index>(INT32_MAX / 64, std::max<Index>(1, kBufferBytes / perMatrix));
  const Index elements = std::max({Index{sh.m} * sh.n, Index{sh.m} * sh.cu, Index{sh.vr} * sh.n,
                                   Index{sh.m} * sh.p, Index{maxA} * maxA});
  const Index first = std::max<Index>(1, kProbe * maxA * maxA / elements);
  // Each chunk is shared among the threads the batched call takes for it, as it decides: one
  // where one is asked for (batch_threads gives min(1, matrices, cores) then), without the
  // system call that counts the cores.
  const auto threadsFor = [&](Index matrices, int asked) {
    if (asked == 1) return 1;
    return std::max(1, csvd::batch_threads(sh.m, sh.n, static_cast<int>(matrices), asked));
  };
  bool probe = count > 2 * first * threadsFor(std::min(count, largest), threads);
  Index share = first;  // matrices per thread
  Buffers<C> buf;
  using Clock = std::chrono::steady_clock;
  for (Index done = 0; done < count; probe = false) {
    const Index rest = count - done;
    const Index chunk =
        std::clamp<Index>(share * threadsFor(std::min(rest, largest), threads), 1, largest);
    const int now = static_cast<int>(probe               ? first
                                     : rest <= 2 * chunk ? std::min(rest, largest)
                                                         : chunk);
    const int asked = probe ? 1 : threads;
    Found found;
    const auto start = Clock::now();
    {
      py::gil_scoped_release release;
      found = Chunk(x, sh, done, now, asked, buf);
    }
    // The module's checks are the call's: a refusal is a fault of this module.
    if (found.refused)
      throw std::runtime_error(
          "csvd: the batched call refused a chunk of the stack (invalid argument)");
    if (found.first >= 0)
      return py::make_tuple(s, u, vh, uhe, done + found.first, static_cast<int>(found.why));
    done += now;
    // Ctrl-C: the KeyboardInterrupt propagates, and the results made so far go with the arrays.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double each = double(now) / double(threadsFor(now, asked));  // per thread
    const double fit = seconds > 0 ? kChunkSeconds / seconds * each : double(largest);
    share = std::clamp<Index>(static_cast<Index>(probe ? fit : std::min(fit, kGrowth * each)), 1,
                              largest);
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
      "within_limits", [](Index m, Index n, Index p) { return csvd::shape_within(m, n, p); },
      py::arg("m"), py::arg("n"), py::arg("p"),
      "within_limits(m, n, p) -> bool: whether the library takes m-by-n matrices (wide ones\n"
      "through their conjugate transpose) with p extra columns.");
  mod.attr("MAX_LONG_SIDE") = kLongest;
  // A full U (m-by-m) or V^H (n-by-n) has at most this many elements.
  mod.attr("MAX_ELEMENTS") = kMaxElements;
  // The names of the statuses a failed matrix can have, by their numbers in the results.
  py::dict statuses;
  for (Status st : {Status::Ok, Status::InvalidArgument, Status::NotFinite, Status::NoConvergence,
                    Status::OutOfRange, Status::NoMemory})
    statuses[py::int_(static_cast<int>(st))] = csvd::to_string(st);
  mod.attr("STATUS") = statuses;
  mod.attr("NOT_FINITE") = static_cast<int>(Status::NotFinite);
  mod.attr("NO_CONVERGENCE") = static_cast<int>(Status::NoConvergence);
  mod.attr("OUT_OF_RANGE") = static_cast<int>(Status::OutOfRange);
  mod.attr("NO_MEMORY") = static_cast<int>(Status::NoMemory);
  mod.def(
      "decompose", &Decompose, py::arg("a"), py::arg("extra"), py::arg("jobu"), py::arg("want_vh"),
      py::arg("full"), py::arg("result"), py::arg("threads"),
      R"doc(decompose(a, extra, jobu, want_vh, full, result, threads) -> (s, u, vh, uhe, failed, status)

Runs the batched call on every matrix of the C-contiguous, aligned stack a (count, m, n), of
dtype complex64, complex128, clongdouble, float32, float64 or longdouble, with the extra columns
extra (count, m, p) or None, of the complex dtype of the call's precision: the result's where
a's is at most that, else clongdouble. jobu is 0 (no U), 1 (min(m, n) columns) or 2 (m columns); want_vh forms V^H, with
n rows when full, else min(m, n). result is the dtype of u, vh and U^H E (s has its real type);
a real result needs a real a. threads is the batched call's: 0 leaves the number to it, and
it takes no more than there are cores and matrices. Returns s, u, vh, U^H E (None where not formed), then the index of
the first matrix whose status is not Ok and that status, or -1 and 0 (Ok). After a failure the
results are incomplete: the caller discards them.)doc");
}
