// csvd._core: CSVD over a stack of matrices, the stack split over C++ threads with the GIL
// released. The public interface, its checks and its errors are in csvd/__init__.py; this
// module trusts the shapes it is given but still refuses what would make it read or write out
// of bounds.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <complex>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "svd/csvd.h"
#include "svd/csvd_entry.h"

// The results are copied into NumPy's clongdouble arrays as the x87 format's ten value bytes,
// and conjugated by flipping its sign bit; a binary128 long double would need other copies.
#if LDBL_MANT_DIG != 64
#error "the csvd Python module copies x87 extended values: it builds on x86-64 only for now"
#endif

namespace py = pybind11;

namespace {

using ext = long double;
using Index = std::ptrdiff_t;

// Exact widening of every input element type to the routine's Complex; a real part gets the
// imaginary part +0, as NumPy's conversion to clongdouble gives.
Complex Widen(const Complex& x) { return x; }
Complex Widen(const std::complex<double>& x) { return {ext(x.real()), ext(x.imag())}; }
Complex Widen(const std::complex<float>& x) { return {ext(x.real()), ext(x.imag())}; }
Complex Widen(ext x) { return {x, 0.0L}; }
Complex Widen(double x) { return {ext(x), 0.0L}; }
Complex Widen(float x) { return {ext(x), 0.0L}; }

// A long double's value lives in its first 10 bytes (the 64-bit mantissa, then sign and
// exponent); the other 6 are padding. Only the value is copied into the zeroed output arrays,
// so that equal results are equal byte for byte.
constexpr std::size_t kValueBytes = 10;
void Put(const ext& x, ext* out) { std::memcpy(out, &x, kValueBytes); }
// The conjugate's imaginary part: the same bytes with the sign bit flipped, exact for every
// value, zeros and NaNs included.
void PutNegated(const ext& x, ext* out) {
  unsigned char bytes[kValueBytes];
  std::memcpy(bytes, &x, kValueBytes);
  bytes[kValueBytes - 1] ^= 0x80;
  std::memcpy(out, bytes, kValueBytes);
}

// One stack of equally shaped problems: A (count, m, n) of element type T, E (count, m, p) and
// the outputs, each C-contiguous; u and vh are null when not formed, e when p == 0, uhe when
// no extra columns were given.
template <class T>
struct Stack {
  const T* a;
  const Complex* e;
  int m, n, p, nu, nv;
  float* s;            // (count, n)
  ext* u = nullptr;    // (count, m, nu), real and imaginary parts interleaved
  ext* vh = nullptr;   // (count, n, n): V^H
  ext* uhe = nullptr;  // (count, m, p): U^H E
};

// Decomposes matrix k of the stack and writes its results; returns CSVD's result. A false
// result leaves the outputs of k as they are (zero): the caller raises for it.
template <class T>
bool DecomposeOne(const Stack<T>& x, Index k) {
  const int m = x.m, n = x.n, p = x.p, nu = x.nu, nv = x.nv;
  Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
  const T* ak = x.a + k * m * n;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = Widen(ak[i * n + j]);
  if (p > 0) {
    const Complex* ek = x.e + k * m * p;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) a[i][n + j] = ek[i * p + j];
  }
  if (!CSVD(a, m, n, p, nu, nv, s, u, v)) return false;

  std::memcpy(x.s + k * n, s, sizeof(float) * static_cast<std::size_t>(n));
  if (nu > 0) {
    ext* uk = x.u + 2 * k * m * nu;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < nu; ++j) {
        Put(reinterpret_cast<const ext(&)[2]>(u[i][j])[0], uk + 2 * (i * nu + j));
        Put(reinterpret_cast<const ext(&)[2]>(u[i][j])[1], uk + 2 * (i * nu + j) + 1);
      }
  }
  if (nv > 0) {  // vh[j][i] = conj(v[i][j])
    ext* vk = x.vh + 2 * k * n * n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        Put(reinterpret_cast<const ext(&)[2]>(v[i][j])[0], vk + 2 * (j * n + i));
        PutNegated(reinterpret_cast<const ext(&)[2]>(v[i][j])[1], vk + 2 * (j * n + i) + 1);
      }
  }
  if (p > 0) {
    ext* ck = x.uhe + 2 * k * m * p;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        Put(reinterpret_cast<const ext(&)[2]>(a[i][n + j])[0], ck + 2 * (i * p + j));
        Put(reinterpret_cast<const ext(&)[2]>(a[i][n + j])[1], ck + 2 * (i * p + j) + 1);
      }
  }
  return true;
}

// Runs DecomposeOne over the whole stack on `threads` threads (the calling one among them),
// which take chunks of matrices from a shared counter. Each matrix is decomposed alone, so the
// results do not depend on the number of threads or on which thread took which chunk. Returns
// the smallest index whose result was false, or -1.
template <class T>
Index DecomposeAll(const Stack<T>& x, Index count, int threads) {
  // Chunks small enough to even out threads that run at different speeds, large enough that
  // the counter is not contended.
  const Index chunk = std::clamp<Index>(count / (16 * Index{threads}), 1, 256);
  std::atomic<Index> next{0};
  std::fenv_t env;
  std::fegetenv(&env);
  std::vector<Index> first(static_cast<std::size_t>(threads), -1);
  const auto work = [&](int t) {
    Index found = -1;  // this thread's chunks come in increasing order: the first is its least
    for (Index begin; (begin = next.fetch_add(chunk)) < count;) {
      const Index end = std::min(begin + chunk, count);
      for (Index k = begin; k < end; ++k)
        if (!DecomposeOne(x, k) && found < 0) found = k;
    }
    first[static_cast<std::size_t>(t)] = found;
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  try {
    for (int t = 1; t < threads; ++t)
      pool.emplace_back([&, t] {
        // A worker runs in the caller's floating-point environment, as a call on the calling
        // thread would.
        std::fesetenv(&env);
        work(t);
      });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and the calling thread share the stack.
  }
  work(0);
  for (std::thread& t : pool) t.join();

  Index failed = -1;
  for (Index f : first)
    if (f >= 0 && (failed < 0 || f < failed)) failed = f;
  return failed;
}

py::array Zeros(const py::tuple& shape, const char* dtype) {
  // numpy.zeros takes its memory zeroed from the system as pages are first touched, so the
  // threads that write the results also take the cost of the pages.
  return py::module_::import("numpy").attr("zeros")(shape, dtype);
}

template <class T>
py::tuple Run(const py::array& a_any, const py::object& e_any, int nu, int nv, int threads) {
  const auto a = py::reinterpret_borrow<py::array_t<T, py::array::c_style>>(a_any);
  const Index count = a.shape(0);
  Index columns = 0;  // p
  py::array_t<Complex, py::array::c_style> e;
  if (!e_any.is_none()) {
    if (!py::isinstance<py::array_t<Complex, py::array::c_style>>(e_any))
      throw py::type_error("extra must be a C-contiguous clongdouble array");
    e = py::reinterpret_borrow<py::array_t<Complex, py::array::c_style>>(e_any);
    if (e.ndim() != 3 || e.shape(0) != count || e.shape(1) != a.shape(1))
      throw py::value_error("extra must have the shape (count, m, p)");
    columns = e.shape(2);
  }
  // The routine's own limits, checked at full width before the narrowing to int.
  if (!csvd_internal::WithinLimits(a.shape(1), a.shape(2), columns, 0, 0))
    throw py::value_error("the shape lies outside 1 <= n <= m <= 8, n + p <= 8");
  const int m = static_cast<int>(a.shape(1)), n = static_cast<int>(a.shape(2)),
            p = static_cast<int>(columns);
  if (!csvd_internal::WithinLimits(m, n, p, nu, nv) || (nu != 0 && nu != n && nu != m))
    throw py::value_error("nu must be 0, n or m and nv 0 or n");
  if (threads < 1) throw py::value_error("threads must be at least 1");

  py::array s = Zeros(py::make_tuple(count, n), "float32");
  py::object u = py::none(), vh = py::none(), uhe = py::none();
  Stack<T> x;
  x.a = a.data();
  x.e = p > 0 ? e.data() : nullptr;
  x.m = m, x.n = n, x.p = p, x.nu = nu, x.nv = nv;
  x.s = static_cast<float*>(s.mutable_data());
  if (nu > 0) {
    py::array arr = Zeros(py::make_tuple(count, m, nu), "clongdouble");
    x.u = static_cast<ext*>(arr.mutable_data());
    u = arr;
  }
  if (nv > 0) {
    py::array arr = Zeros(py::make_tuple(count, n, n), "clongdouble");
    x.vh = static_cast<ext*>(arr.mutable_data());
    vh = arr;
  }
  if (!e_any.is_none()) {
    py::array arr = Zeros(py::make_tuple(count, m, p), "clongdouble");
    x.uhe = static_cast<ext*>(arr.mutable_data());
    uhe = arr;
  }

  Index failed = -1;
  if (count > 0) {
    const int used = static_cast<int>(std::min<Index>(threads, count));
    py::gil_scoped_release release;
    failed = DecomposeAll(x, count, used);
  }
  return py::make_tuple(s, u, vh, uhe, failed);
}

// Runs the stack with the first of the element types T, Rest... that a has.
template <class T, class... Rest>
py::tuple Dispatch(const py::array& a, const py::object& e, int nu, int nv, int threads) {
  if (py::isinstance<py::array_t<T, py::array::c_style>>(a)) return Run<T>(a, e, nu, nv, threads);
  if constexpr (sizeof...(Rest) > 0) {
    return Dispatch<Rest...>(a, e, nu, nv, threads);
  } else {
    throw py::type_error("a must be a C-contiguous array of a complex or real floating dtype");
  }
}

py::tuple Decompose(const py::array& a, const py::object& e, int nu, int nv, int threads) {
  if (a.ndim() != 3) throw py::value_error("a must have the shape (count, m, n)");
  return Dispatch<Complex, std::complex<double>, std::complex<float>, ext, double, float>(
      a, e, nu, nv, threads);
}

}  // namespace

PYBIND11_MODULE(_core, mod) {
  mod.doc() = "CSVD over stacks of matrices on C++ threads (the engine behind csvd.svd).";
  mod.attr("MAX_SIZE") = maxA;
  mod.def(
      "within_limits",
      [](Index m, Index n, Index p) { return csvd_internal::WithinLimits(m, n, p, 0, 0); },
      py::arg("m"), py::arg("n"), py::arg("p"),
      "within_limits(m, n, p) -> bool: whether CSVD takes m-by-n matrices with p extra columns.");
  mod.def("decompose", &Decompose, py::arg("a"), py::arg("extra"), py::arg("nu"), py::arg("nv"),
          py::arg("threads"),
          R"doc(decompose(a, extra, nu, nv, threads) -> (s, u, vh, uhe, failed)

Runs CSVD on every matrix of the C-contiguous stack a (count, m, n), of dtype clongdouble,
complex128, complex64, longdouble, float64 or float32, with the extra columns extra
(count, m, p) clongdouble or None. Returns s (count, n) float32, u (count, m, nu) or None,
vh (count, n, n) or None, U^H E (count, m, p) or None, all clongdouble but s, and the smallest
index whose result was false, or -1 (the outputs of such a matrix stay zero).)doc");
}
