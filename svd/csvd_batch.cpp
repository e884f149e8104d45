// The batched call: the stack's arguments checked once, then its matrices shared among threads
// in chunks taken in turn. Each thread enters the routine's floating-point environment once and
// decomposes each of its matrices with svd's own step for one matrix (svd/csvd_api_internal.h),
// so every bit is svd's, whichever thread takes which matrix.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "svd/csvd.hpp"
#include "svd/csvd_api_internal.h"
#include "svd/csvd_batch.h"
#include "svd/csvd_support.hpp"
#include "svd/model_environment.h"

namespace csvd {
namespace {

using Index = std::ptrdiff_t;
using Bytes = std::intmax_t;
using Address = std::uintmax_t;

// The most bytes one array may span over the stack: PTRDIFF_MAX, or 2^61 - 1 where that is less,
// so that the sums and differences below stay within Bytes; 2^61 bytes lie far beyond any
// address space in use.
constexpr Bytes kMaxSpan = PTRDIFF_MAX < (INTMAX_MAX >> 2) ? PTRDIFF_MAX : INTMAX_MAX >> 2;

// One array over the stack: matrix k's region is the size bytes from first + k * step.
struct Region {
  Address first = 0;
  Bytes size = 0;  // from the first to past the last element of one matrix; 0: not used
  Bytes step = 0;
  Address low = 0, high = 0;  // the whole extent, over every matrix
};

// The region of x with the given elements per matrix, a matrix every stride elements, if the
// whole extent of count >= 1 matrices lies in the address space within kMaxSpan bytes.
template <class X>
bool Place(const X* x, Index elements, Index stride, int count, Region& r) {
  constexpr Bytes z = sizeof(X);
  const Bytes size = Bytes(elements) * z;  // elements <= INT_MAX + 1 (svd/csvd_entry.h)
  if (count == 1) stride = 0;              // one matrix: the stride takes no part
  const Address magnitude = stride < 0 ? Address(0) - Address(stride) : Address(stride);
  const Address gaps = Address(count - 1);
  if (size > kMaxSpan || (gaps > 0 && magnitude > Address(kMaxSpan - size) / Address(z) / gaps))
    return false;
  const Address step = magnitude * Address(z), reach = step * gaps;  // reach + size <= kMaxSpan
  const Address first = reinterpret_cast<std::uintptr_t>(x), top = UINTPTR_MAX;
  r.first = first;
  r.size = size;
  r.step = stride < 0 ? -Bytes(step) : Bytes(step);
  r.low = stride < 0 ? first - reach : first;
  if ((stride < 0 && reach > first) || Address(size) + (stride < 0 ? 0 : reach) > top - first)
    return false;
  r.high = stride < 0 ? first + Address(size) : first + reach + Address(size);
  return true;
}

// floor(x / y) for y > 0.
Bytes FloorDiv(Bytes x, Bytes y) { return x >= 0 ? x / y : -((-x + y - 1) / y); }

// Whether a region of x meets a region of y, matrix j's of one and matrix k's of the other; with
// own, pairs j == k are let pass (an output over its own matrix's input). Sufficient, not exact:
// arrays that are not apart as wholes are decided only when they advance by the same step.
bool Meet(const Region& x, const Region& y, int count, bool own) {
  if (x.high <= y.low || y.high <= x.low) return false;
  if (count == 1) return !own;
  if (x.step != y.step) return true;
  // Matrix k of each at low + k * step, the order reversed for a negative step. x's k and y's j
  // meet when -y.size < d + t * step < x.size, t = j - k, d the distance of their lows, which
  // the meeting extents bound by kMaxSpan.
  const Bytes d = y.low >= x.low ? Bytes(y.low - x.low) : -Bytes(x.low - y.low);
  const Bytes step = x.step < 0 ? -x.step : x.step;
  if (step == 0) return -y.size < d && d < x.size;  // count > 1: j != k pairs meet too
  const Bytes t_low = std::max<Bytes>(FloorDiv(-y.size - d, step) + 1, -(count - 1));
  const Bytes t_high = std::min<Bytes>(FloorDiv(x.size - 1 - d, step), count - 1);
  return t_low <= t_high && !(own && t_low == 0 && t_high == 0);
}

// The floating-point exception flags raised since the last call in this thread, which are then
// cleared; added to another thread's inside its ModelEnvironment, where every exception is
// masked, so that its destructor treats them as flags the call raised there.
#if defined(__x86_64__) || defined(__i386__)
// Where long double is not the x87 format (-mlong-double-64), the routine uses no x87 instruction
// and ModelEnvironment leaves that unit alone: so do these.
#define CSVD_BATCH_X87 (LDBL_MANT_DIG == 64)
using Flags = std::uint32_t;  // x87 status word bits 0-5, MXCSR bits 0-5 shifted by 8
Flags TakeFlags() {
  std::uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  const std::uint32_t cleared = csr & ~0x3Fu;
  asm volatile("ldmxcsr %0" : : "m"(cleared) : "memory");
  Flags flags = (csr & 0x3Fu) << 8;
#if CSVD_BATCH_X87
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw));
  asm volatile("fnclex" : : : "memory");
  flags |= sw & 0x3Fu;
#endif
  return flags;
}
void AddFlags(Flags flags) {
#if CSVD_BATCH_X87
  if ((flags & 0x3Fu) != 0) {
    std::uint16_t env[14];  // control, status and tag words, then the last instruction's
    asm volatile("fnstenv %0" : "=m"(env) : : "memory");
    env[2] = std::uint16_t(env[2] | (flags & 0x3Fu));
    asm volatile("fldenv %0" : : "m"(env) : "memory");
  }
#endif
  if ((flags >> 8) != 0) {
    std::uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr));
    csr |= flags >> 8;
    asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
  }
}
#undef CSVD_BATCH_X87
#elif defined(__aarch64__)
using Flags = std::uint64_t;  // FPSR's IOC..IXC (bits 0-4) and IDC (7)
constexpr Flags kFlagBits = 0x9Fu;
Flags TakeFlags() {
  std::uint64_t fpsr;
  asm volatile("mrs %0, fpsr" : "=r"(fpsr));
  const std::uint64_t cleared = fpsr & ~kFlagBits;
  asm volatile("msr fpsr, %0" : : "r"(cleared) : "memory");
  return fpsr & kFlagBits;
}
void AddFlags(Flags flags) {
  std::uint64_t fpsr;
  asm volatile("mrs %0, fpsr" : "=r"(fpsr));
  fpsr |= flags;
  asm volatile("msr fpsr, %0" : : "r"(fpsr) : "memory");
}
#else
// Elsewhere (32-bit ARM, MSVC) the call runs in the caller's environment, and the flags go through
// <cfenv>: those raised, with their state as the raising thread holds it, which sets them in
// another thread without raising them there (no trap).
struct Flags {
  int raised = 0;
  std::fexcept_t state{};
};
Flags TakeFlags() {
  Flags flags;
  flags.raised = std::fetestexcept(FE_ALL_EXCEPT);
  if (flags.raised != 0) {
    std::fegetexceptflag(&flags.state, flags.raised);
    std::feclearexcept(flags.raised);
  }
  return flags;
}
void AddFlags(const Flags& flags) {
  if (flags.raised != 0) std::fesetexceptflag(&flags.state, flags.raised);
}
#endif

// The cores this process may run on.
int AvailableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 && cores < INT_MAX ? int(cores) : 1;
}

// A thread that runs main(arg). With POSIX threads its stack is 1 MiB rather than the system's
// default (8 MiB on Linux): a matrix needs a few KiB, and stacks that small stay in the C
// library's cache from one call to the next, so that the threads start in half the time.
#if defined(__unix__) || defined(__APPLE__)
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Start(void (*main)(void*), void* arg) {
    main_ = main;
    arg_ = arg;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, std::size_t(1) << 20);  // where refused, the default
    started_ = pthread_create(&id_, &attr, &Thread::Enter, this) == 0;
    pthread_attr_destroy(&attr);
    return started_;
  }
  // False for a thread that never started.
  bool Join() { return started_ && pthread_join(id_, nullptr) == 0; }

 private:
  static void* Enter(void* self) {
    const Thread& t = *static_cast<Thread*>(self);
    t.main_(t.arg_);
    return nullptr;
  }
  pthread_t id_{};
  void (*main_)(void*) = nullptr;
  void* arg_ = nullptr;
  bool started_ = false;
};
#else
class Thread {
 public:
  bool Start(void (*main)(void*), void* arg) {
    try {
      thread_ = std::thread(main, arg);
      return true;
    } catch (...) {
      return false;
    }
  }
  bool Join() {
    if (!thread_.joinable()) return false;
    thread_.join();
    return true;
  }

 private:
  std::thread thread_;
};
#endif

// Where each matrix's status goes: the C++ Status array or the C int array (either may be null).
struct Statuses {
  Status* status;
  int* code;
  void Put(int k, Status x) const {
    if (status != nullptr) status[k] = x;
    if (code != nullptr) code[k] = int(x);
  }
};

// A checked stack: svd's arguments for matrix k, and where its status goes. X is the element:
// std::complex<T>, or T for the real forms.
template <class T, class X = std::complex<T>>
struct Stack {
  Layout layout;
  Job jobu, jobvt;
  int m, n, count;
  const X* a;
  int lda;
  Index stride_a;
  T* s;
  Index stride_s;
  X* u;
  int ldu;
  Index stride_u;
  X* vh;
  int ldvh;
  Index stride_vh;
  int p;
  const X* e;
  int lde;
  Index stride_e;
  X* uhe;
  int lduhe;
  Index stride_uhe;
  Statuses statuses;

  // Arrays not used stay as given (null, perhaps): no offset is formed from them.
  template <class Work>
  Status One(int k, Work& work) const {
    const Index i = k;
    const bool with_u = detail::ColumnsOfU(jobu, m, n) > 0;
    const bool with_vh = detail::RowsOfVh(jobvt, m, n) > 0;
    return detail::DecomposeOne(
        layout, jobu, jobvt, m, n, a + i * stride_a, lda, s + i * stride_s,
        with_u ? u + i * stride_u : u, ldu, with_vh ? vh + i * stride_vh : vh, ldvh, p,
        p > 0 ? e + i * stride_e : e, lde, p > 0 ? uhe + i * stride_uhe : uhe, lduhe, work);
  }
};

// Whether the arguments of the whole stack meet every limit (see svd_batch in svd/csvd.hpp).
template <class T, class X, class S>
bool Accepted(const Stack<T, X>& x, const S* status, int threads) {
  if (x.count < 0 || threads < 0 ||
      !detail::SizesFit(x.layout, x.jobu, x.jobvt, x.m, x.n, x.lda, x.ldu, x.ldvh, x.p, x.lde,
                        x.lduhe))
    return false;
  if (x.count == 0) return true;
  if (!detail::ArraysGiven(x.jobu, x.jobvt, x.m, x.n, x.a, x.s, x.u, x.vh, x.p, x.e, x.uhe))
    return false;
  const int k = std::min(x.m, x.n), cu = detail::ColumnsOfU(x.jobu, x.m, x.n),
            rv = detail::RowsOfVh(x.jobvt, x.m, x.n);
  const auto elements = [&](int ld, int rows, int cols) {
    return detail::Elements(x.layout, ld, rows, cols);
  };
  // Unused arrays keep size 0 and take no part below.
  Region in[2], out[5];
  bool placed = Place(x.a, elements(x.lda, x.m, x.n), x.stride_a, x.count, in[0]) &&
                Place(x.s, k, x.stride_s, x.count, out[0]);
  if (cu > 0) placed = placed && Place(x.u, elements(x.ldu, x.m, cu), x.stride_u, x.count, out[1]);
  if (rv > 0)
    placed = placed && Place(x.vh, elements(x.ldvh, rv, x.n), x.stride_vh, x.count, out[2]);
  if (x.p > 0)
    placed = placed && Place(x.e, elements(x.lde, x.m, x.p), x.stride_e, x.count, in[1]) &&
             Place(x.uhe, elements(x.lduhe, x.m, x.p), x.stride_uhe, x.count, out[3]);
  if (status != nullptr) placed = placed && Place(status, 1, 1, x.count, out[4]);
  if (!placed) return false;
  for (const Region& o : out)
    if (o.size > 0 && x.count > 1 && (o.step < 0 ? -o.step : o.step) < o.size) return false;
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j)
      if (out[i].size > 0 && out[j].size > 0 && Meet(out[i], out[j], x.count, false)) return false;
  for (const Region& i : in)
    for (const Region& o : out)
      if (i.size > 0 && o.size > 0 && Meet(i, o, x.count, true)) return false;
  return true;
}

// What one thread found: its lowest failing matrix and that one's status, and the exception
// flags it raised.
struct Outcome {
  int first = INT_MAX;
  Status status = Status::Ok;
  Flags flags{};
};

// Takes chunks of the stack in turn until none is left. The thread's working storage is reserved
// once for all its matrices; a thread that cannot have it takes none, and leaves the stack to
// the threads that could (Run names what no thread took NoMemory).
template <class T, class X>
void Share(const Stack<T, X>& x, std::atomic<long long>& next, int chunk, Outcome& outcome) {
  typename std::conditional<std::is_same<X, T>::value, detail::RealWorkspace,
                            detail::Workspace>::type work;
  if (!work.Reserve(x.jobu, x.jobvt, x.m, x.n)) return;
  for (;;) {
    const long long begin = next.fetch_add(chunk, std::memory_order_relaxed);
    if (begin >= x.count) return;
    const int end = int(std::min<long long>(begin + chunk, x.count));
    for (int k = int(begin); k < end; ++k) {
      const Status status = x.One(k, work);
      x.statuses.Put(k, status);
      if (status != Status::Ok && k < outcome.first) {
        outcome.first = k;
        outcome.status = status;
      }
    }
  }
}

// One of the threads that share a stack with the calling one.
template <class T, class X>
struct Worker {
  const Stack<T, X>* x;
  std::atomic<long long>* next;
  int chunk;
  Outcome outcome;
  Thread thread;

  static void Main(void* self) {
    Worker& w = *static_cast<Worker*>(self);
    // A new thread may start with its creator's floating-point state or with the system's: it
    // takes the routine's controls and, with its flags cleared, gathers those of its own share.
    const csvd_internal::ModelEnvironment own;
    TakeFlags();
    Share(*w.x, *w.next, w.chunk, w.outcome);
    w.outcome.flags = TakeFlags();
  }
};

// The threads a stack of count m-by-n matrices keeps busy when the caller leaves the number to
// the call: starting one costs some 30 us, one matrix at least about m n / 10 us (6.4 us at 8x8,
// 0.4 us at 2x2; U and V take more), and each thread gets about 50 us of work at least.
int Busy(int m, int n, int count) {
  const long long work = count * (long long)(m * n) / 10;  // in us
  return int(std::clamp<long long>(work / 50, 1, count));
}

}  // namespace

int batch_threads(int m, int n, int count, int threads) {
  if (count <= 0 || threads < 0) return 0;
  const int cores = AvailableCores();
  if (threads > 0) return std::min({threads, count, cores});
  // A size beyond the limits counts as 2^15: m n stays within an int.
  return std::min(cores, Busy(std::clamp(m, 1, 1 << 15), std::clamp(n, 1, 1 << 15), count));
}

namespace {

template <class T, class X, class S>
Status Run(const Stack<T, X>& x, const S* status, int threads) {
  if (!Accepted(x, status, threads)) return Status::InvalidArgument;
  if (x.count == 0) return Status::Ok;
  threads = batch_threads(x.m, x.n, x.count, threads);
  // Chunks small enough that threads running at different speeds end together, large enough
  // that taking one costs nothing beside its matrices.
  const int chunk = int(std::clamp<long long>(x.count / (16LL * threads), 1, 64));
  std::atomic<long long> next{0};

  const csvd_internal::ModelEnvironment env;  // for the calling thread's share
  // Without room for the workers this thread takes the whole stack; where a thread cannot
  // start, the ones started and this one share its part.
  const std::unique_ptr<Worker<T, X>[]> workers(
      threads > 1 ? new (std::nothrow) Worker<T, X>[std::size_t(threads - 1)] : nullptr);
  const int helpers = workers ? threads - 1 : 0;
  int started = 0;
  for (; started < helpers; ++started) {
    Worker<T, X>& w = workers[std::size_t(started)];
    w.x = &x;
    w.next = &next;
    w.chunk = chunk;
    if (!w.thread.Start(&Worker<T, X>::Main, &w)) break;
  }
  Outcome first;
  Share(x, next, chunk, first);
  for (int t = 0; t < started; ++t) {
    const Worker<T, X>& w = workers[std::size_t(t)];
    workers[std::size_t(t)].thread.Join();
    AddFlags(w.outcome.flags);
    if (w.outcome.first < first.first) first = w.outcome;
  }
  // Matrices that no thread took: none of them could reserve its working storage.
  for (long long k = next.load(std::memory_order_relaxed); k < x.count; ++k) {
    x.statuses.Put(int(k), Status::NoMemory);
    if (k < first.first) first = {int(k), Status::NoMemory, first.flags};
  }
  return first.status;
}

}  // namespace

template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, int p, In<T> e, int lde,
                 std::ptrdiff_t stride_e, Out<T> uhe, int lduhe, std::ptrdiff_t stride_uhe,
                 Status* status, int threads) {
  const Stack<T> x{layout,           jobu, jobvt,    m,   n,        count,    a,     lda,
                   stride_a,         s,    stride_s, u,   ldu,      stride_u, vh,    ldvh,
                   stride_vh,        p,    e,        lde, stride_e, uhe,      lduhe, stride_uhe,
                   {status, nullptr}};
  return Run(x, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, int p, In<T> e, int lde,
                 std::ptrdiff_t stride_e, Out<T> uhe, int lduhe, std::ptrdiff_t stride_uhe,
                 Status* status, int threads) {
  return svd_batch(layout, jobu, detail::JobOfVh(want_vh), m, n, count, a, lda, stride_a, s,
                   stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe,
                   stride_uhe, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, Status* status, int threads) {
  return svd_batch(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                   stride_u, vh, ldvh, stride_vh, 0, nullptr, 1, 0, nullptr, 1, 0, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, Status* status, int threads) {
  return svd_batch(layout, jobu, detail::JobOfVh(want_vh), m, n, count, a, lda, stride_a, s,
                   stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, 0, nullptr, 1, 0, nullptr, 1, 0,
                   status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count, const T* a, int lda,
                 std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u, int ldu,
                 std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh, std::ptrdiff_t stride_vh, int p,
                 RealIn<T> e, int lde, std::ptrdiff_t stride_e, RealOut<T> uhe, int lduhe,
                 std::ptrdiff_t stride_uhe, Status* status, int threads) {
  const Stack<T, T> x{layout,           jobu, jobvt,    m,   n,        count,    a,     lda,
                      stride_a,         s,    stride_s, u,   ldu,      stride_u, vh,    ldvh,
                      stride_vh,        p,    e,        lde, stride_e, uhe,      lduhe, stride_uhe,
                      {status, nullptr}};
  return Run(x, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count, const T* a,
                 int lda, std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u,
                 int ldu, std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh,
                 std::ptrdiff_t stride_vh, int p, RealIn<T> e, int lde, std::ptrdiff_t stride_e,
                 RealOut<T> uhe, int lduhe, std::ptrdiff_t stride_uhe, Status* status,
                 int threads) {
  return svd_batch(layout, jobu, detail::JobOfVh(want_vh), m, n, count, a, lda, stride_a, s,
                   stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe,
                   stride_uhe, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count, const T* a, int lda,
                 std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u, int ldu,
                 std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh, std::ptrdiff_t stride_vh,
                 Status* status, int threads) {
  return svd_batch(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                   stride_u, vh, ldvh, stride_vh, 0, nullptr, 1, 0, nullptr, 1, 0, status, threads);
}

template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count, const T* a,
                 int lda, std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u,
                 int ldu, std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh,
                 std::ptrdiff_t stride_vh, Status* status, int threads) {
  return svd_batch(layout, jobu, detail::JobOfVh(want_vh), m, n, count, a, lda, stride_a, s,
                   stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, 0, nullptr, 1, 0, nullptr, 1, 0,
                   status, threads);
}

#define CSVD_INSTANTIATE_BATCH_REAL_JOB(T, V)                                                     \
  template Status svd_batch(Layout, Job, V, int, int, int, const T*, int, std::ptrdiff_t, T*,     \
                            std::ptrdiff_t, RealOut<T>, int, std::ptrdiff_t, RealOut<T>, int,     \
                            std::ptrdiff_t, Status*, int);                                        \
  template Status svd_batch(Layout, Job, V, int, int, int, const T*, int, std::ptrdiff_t, T*,     \
                            std::ptrdiff_t, RealOut<T>, int, std::ptrdiff_t, RealOut<T>, int,     \
                            std::ptrdiff_t, int, RealIn<T>, int, std::ptrdiff_t, RealOut<T>, int, \
                            std::ptrdiff_t, Status*, int);
#define CSVD_INSTANTIATE_BATCH_REAL(T)     \
  CSVD_INSTANTIATE_BATCH_REAL_JOB(T, bool) \
  CSVD_INSTANTIATE_BATCH_REAL_JOB(T, Job)
CSVD_INSTANTIATE_BATCH_REAL(float)
CSVD_INSTANTIATE_BATCH_REAL(double)
#if CSVD_LONG_DOUBLE_EXTENDED
CSVD_INSTANTIATE_BATCH_REAL(long double)
#endif
#undef CSVD_INSTANTIATE_BATCH_REAL
#undef CSVD_INSTANTIATE_BATCH_REAL_JOB

#define CSVD_INSTANTIATE_BATCH_JOB(T, V)                                                          \
  template Status svd_batch(Layout, Job, V, int, int, int, const std::complex<T>*, int,           \
                            std::ptrdiff_t, T*, std::ptrdiff_t, Out<T>, int, std::ptrdiff_t,      \
                            Out<T>, int, std::ptrdiff_t, Status*, int);                           \
  template Status svd_batch(Layout, Job, V, int, int, int, const std::complex<T>*, int,           \
                            std::ptrdiff_t, T*, std::ptrdiff_t, Out<T>, int, std::ptrdiff_t,      \
                            Out<T>, int, std::ptrdiff_t, int, In<T>, int, std::ptrdiff_t, Out<T>, \
                            int, std::ptrdiff_t, Status*, int);
#define CSVD_INSTANTIATE_BATCH(T)     \
  CSVD_INSTANTIATE_BATCH_JOB(T, bool) \
  CSVD_INSTANTIATE_BATCH_JOB(T, Job)
CSVD_INSTANTIATE_BATCH(float)
CSVD_INSTANTIATE_BATCH(double)
#if CSVD_LONG_DOUBLE_EXTENDED
CSVD_INSTANTIATE_BATCH(long double)
#endif
#undef CSVD_INSTANTIATE_BATCH
#undef CSVD_INSTANTIATE_BATCH_JOB

namespace {

static_assert(CSVD_ROW_MAJOR == int(Layout::RowMajor) && CSVD_COL_MAJOR == int(Layout::ColMajor));
static_assert(CSVD_JOB_NONE == int(Job::None) && CSVD_JOB_THIN == int(Job::Thin) &&
              CSVD_JOB_FULL == int(Job::Full));
static_assert(CSVD_OK == int(Status::Ok) && CSVD_INVALID_ARGUMENT == int(Status::InvalidArgument) &&
              CSVD_NOT_FINITE == int(Status::NotFinite) &&
              CSVD_NO_CONVERGENCE == int(Status::NoConvergence) &&
              CSVD_OUT_OF_RANGE == int(Status::OutOfRange) &&
              CSVD_NO_MEMORY == int(Status::NoMemory));

// The C entry points: the ints checked against their enumerations, the statuses as ints.
template <class T, class X>
int FromC(int layout, int jobu, int jobvt, int m, int n, int count, const X* a, int lda,
          Index stride_a, T* s, Index stride_s, X* u, int ldu, Index stride_u, X* vh, int ldvh,
          Index stride_vh, int p, const X* e, int lde, Index stride_e, X* uhe, int lduhe,
          Index stride_uhe, int* status, int threads) {
  const auto job = [](int j) { return j >= CSVD_JOB_NONE && j <= CSVD_JOB_FULL; };
  if ((layout != CSVD_ROW_MAJOR && layout != CSVD_COL_MAJOR) || !job(jobu) || !job(jobvt))
    return CSVD_INVALID_ARGUMENT;
  const Stack<T, X> x{Layout(layout), Job(jobu), Job(jobvt), m,          n,
                      count,          a,         lda,        stride_a,   s,
                      stride_s,       u,         ldu,        stride_u,   vh,
                      ldvh,           stride_vh, p,          e,          lde,
                      stride_e,       uhe,       lduhe,      stride_uhe, {nullptr, status}};
  return int(Run(x, status, threads));
}

}  // namespace
}  // namespace csvd

extern "C" {

int csvd_svd_batch_f(int layout, int jobu, bool want_vh, int m, int n, int count,
                     const csvd_complex_float* a, int lda, ptrdiff_t stride_a, float* s,
                     ptrdiff_t stride_s, csvd_complex_float* u, int ldu, ptrdiff_t stride_u,
                     csvd_complex_float* vh, int ldvh, ptrdiff_t stride_vh, int p,
                     const csvd_complex_float* e, int lde, ptrdiff_t stride_e,
                     csvd_complex_float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                     int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_jobs_f(int layout, int jobu, int jobvt, int m, int n, int count,
                          const csvd_complex_float* a, int lda, ptrdiff_t stride_a, float* s,
                          ptrdiff_t stride_s, csvd_complex_float* u, int ldu, ptrdiff_t stride_u,
                          csvd_complex_float* vh, int ldvh, ptrdiff_t stride_vh, int p,
                          const csvd_complex_float* e, int lde, ptrdiff_t stride_e,
                          csvd_complex_float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                          int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}

int csvd_svd_batch_d(int layout, int jobu, bool want_vh, int m, int n, int count,
                     const csvd_complex_double* a, int lda, ptrdiff_t stride_a, double* s,
                     ptrdiff_t stride_s, csvd_complex_double* u, int ldu, ptrdiff_t stride_u,
                     csvd_complex_double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                     const csvd_complex_double* e, int lde, ptrdiff_t stride_e,
                     csvd_complex_double* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                     int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_jobs_d(int layout, int jobu, int jobvt, int m, int n, int count,
                          const csvd_complex_double* a, int lda, ptrdiff_t stride_a, double* s,
                          ptrdiff_t stride_s, csvd_complex_double* u, int ldu, ptrdiff_t stride_u,
                          csvd_complex_double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                          const csvd_complex_double* e, int lde, ptrdiff_t stride_e,
                          csvd_complex_double* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                          int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}

#if CSVD_LONG_DOUBLE_EXTENDED
int csvd_svd_batch_ld(int layout, int jobu, bool want_vh, int m, int n, int count,
                      const csvd_complex_long_double* a, int lda, ptrdiff_t stride_a,
                      long double* s, ptrdiff_t stride_s, csvd_complex_long_double* u, int ldu,
                      ptrdiff_t stride_u, csvd_complex_long_double* vh, int ldvh,
                      ptrdiff_t stride_vh, int p, const csvd_complex_long_double* e, int lde,
                      ptrdiff_t stride_e, csvd_complex_long_double* uhe, int lduhe,
                      ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_jobs_ld(int layout, int jobu, int jobvt, int m, int n, int count,
                           const csvd_complex_long_double* a, int lda, ptrdiff_t stride_a,
                           long double* s, ptrdiff_t stride_s, csvd_complex_long_double* u, int ldu,
                           ptrdiff_t stride_u, csvd_complex_long_double* vh, int ldvh,
                           ptrdiff_t stride_vh, int p, const csvd_complex_long_double* e, int lde,
                           ptrdiff_t stride_e, csvd_complex_long_double* uhe, int lduhe,
                           ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}
#endif

int csvd_svd_batch_real_f(int layout, int jobu, bool want_vh, int m, int n, int count,
                          const float* a, int lda, ptrdiff_t stride_a, float* s, ptrdiff_t stride_s,
                          float* u, int ldu, ptrdiff_t stride_u, float* vh, int ldvh,
                          ptrdiff_t stride_vh, int p, const float* e, int lde, ptrdiff_t stride_e,
                          float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_real_jobs_f(int layout, int jobu, int jobvt, int m, int n, int count,
                               const float* a, int lda, ptrdiff_t stride_a, float* s,
                               ptrdiff_t stride_s, float* u, int ldu, ptrdiff_t stride_u, float* vh,
                               int ldvh, ptrdiff_t stride_vh, int p, const float* e, int lde,
                               ptrdiff_t stride_e, float* uhe, int lduhe, ptrdiff_t stride_uhe,
                               int* status, int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}

int csvd_svd_batch_real_d(int layout, int jobu, bool want_vh, int m, int n, int count,
                          const double* a, int lda, ptrdiff_t stride_a, double* s,
                          ptrdiff_t stride_s, double* u, int ldu, ptrdiff_t stride_u, double* vh,
                          int ldvh, ptrdiff_t stride_vh, int p, const double* e, int lde,
                          ptrdiff_t stride_e, double* uhe, int lduhe, ptrdiff_t stride_uhe,
                          int* status, int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_real_jobs_d(int layout, int jobu, int jobvt, int m, int n, int count,
                               const double* a, int lda, ptrdiff_t stride_a, double* s,
                               ptrdiff_t stride_s, double* u, int ldu, ptrdiff_t stride_u,
                               double* vh, int ldvh, ptrdiff_t stride_vh, int p, const double* e,
                               int lde, ptrdiff_t stride_e, double* uhe, int lduhe,
                               ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}

#if CSVD_LONG_DOUBLE_EXTENDED
int csvd_svd_batch_real_ld(int layout, int jobu, bool want_vh, int m, int n, int count,
                           const long double* a, int lda, ptrdiff_t stride_a, long double* s,
                           ptrdiff_t stride_s, long double* u, int ldu, ptrdiff_t stride_u,
                           long double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                           const long double* e, int lde, ptrdiff_t stride_e, long double* uhe,
                           int lduhe, ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, want_vh ? CSVD_JOB_FULL : CSVD_JOB_NONE, m, n, count, a, lda,
                     stride_a, s, stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde,
                     stride_e, uhe, lduhe, stride_uhe, status, threads);
}

int csvd_svd_batch_real_jobs_ld(int layout, int jobu, int jobvt, int m, int n, int count,
                                const long double* a, int lda, ptrdiff_t stride_a, long double* s,
                                ptrdiff_t stride_s, long double* u, int ldu, ptrdiff_t stride_u,
                                long double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                                const long double* e, int lde, ptrdiff_t stride_e, long double* uhe,
                                int lduhe, ptrdiff_t stride_uhe, int* status, int threads) {
  return csvd::FromC(layout, jobu, jobvt, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                     stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                     status, threads);
}
#endif

}  // extern "C"
