// The working storage of a matrix longer than maxA: what svd and svd_batch allocate, and that a
// failed allocation is NoMemory with nothing written. The library allocates with the nothrow
// form of new[]; this program replaces that form with one that counts the calls, records their
// sizes and fails them on demand, so that every allocation can be made to fail in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <complex>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "svd/csvd.hpp"
#include "svd/csvd_batch.h"

namespace {

// Watched only while armed, so that the test framework's own allocations take no part.
std::atomic<bool> armed{false};
std::atomic<int> calls{0};
std::atomic<int> fail_from{-1};          // the first call that fails; -1: none
std::atomic<std::size_t> fail_above{0};  // only calls for more bytes than this fail
std::atomic<bool> only_others{false};    // only calls from threads other than the watching one
std::thread::id watcher;
constexpr int kRecorded = 64;
std::atomic<std::size_t> sizes[kRecorded];

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (armed) {
    const int call = calls.fetch_add(1);
    if (call < kRecorded) sizes[call] = size;
    if (fail_from >= 0 && call >= fail_from && size > fail_above &&
        !(only_others && std::this_thread::get_id() == watcher))
      return nullptr;
  }
  try {
    return ::operator new[](size);  // the ordinary form: delete[] releases it as usual
  } catch (...) {
    return nullptr;
  }
}

namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using C = std::complex<double>;

constexpr std::size_t kRowBytes = 256;  // per row of each working array, as documented

// Watches the nothrow allocations of one scope: from_call and above fail where they ask for more
// than above bytes (with others, only those of other threads than this one).
struct Watch {
  explicit Watch(int from_call = -1, std::size_t above = 0, bool others = false) {
    calls = 0;
    fail_from = from_call;
    fail_above = above;
    only_others = others;
    watcher = std::this_thread::get_id();
    armed = true;
  }
  ~Watch() { armed = false; }
  static int Calls() { return calls; }
  static std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> x;
    for (int i = 0; i < calls && i < kRecorded; ++i) x.push_back(sizes[i]);
    return x;
  }
};

// Bit equality, signs of zero included (memcmp: double has no padding).
bool Same(const std::vector<C>& x, const std::vector<C>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(C)) == 0;
}
bool Same(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// One column-major call with its arrays, every output filled with a sentinel first.
struct Call {
  Job jobu, jobvt;
  int m, n, p;
  std::vector<C> a, e, u, vh, uhe;
  std::vector<double> s;

  Call(Job ju, Job jv, int rows, int cols, int extra)
      : jobu(ju), jobvt(jv), m(rows), n(cols), p(extra) {
    const int k = std::min(m, n);
    const auto z = [](int x) { return static_cast<std::size_t>(x); };
    a.resize(z(m) * z(n));
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = C(double(i % 7) - 3, double(i % 5) - 2);
    e.assign(z(m) * z(std::max(p, 1)), C(0.5, -0.25));
    u.assign(z(m) * z(m), C(-3, 1));
    vh.assign(z(n) * z(n), C(-4, 1));
    uhe.assign(e.size(), C(-5, 1));
    s.assign(std::size_t(k), -7);
  }
  Status Run() {
    return csvd::svd<double>(Layout::ColMajor, jobu, jobvt, m, n, a.data(), m, s.data(), u.data(),
                             m, vh.data(), jobvt == Job::Thin ? std::min(m, n) : n, p, e.data(), m,
                             uhe.data(), m);
  }
  // Every array has the bits of other's.
  bool SameAs(const Call& other) const {
    return Same(a, other.a) && Same(e, other.e) && Same(u, other.u) && Same(vh, other.vh) &&
           Same(uhe, other.uhe) && Same(s, other.s);
  }
};

// Up to maxA rows and columns nothing is allocated, whatever is asked for, on one thread.
TEST(CsvdMemory, NothingIsAllocatedUpToMaxA) {
  const struct { int m, n, p; } shapes[] = {{8, 8, 0}, {8, 3, 5}, {1, 8, 0}, {5, 1, 0}};
  for (const auto& sh : shapes)
    for (const Job job : {Job::None, Job::Thin, Job::Full}) {
      SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) + " job " +
                   std::to_string(int(job)));
      Call c(job, job, sh.m, sh.n, sh.p);
      const Watch every_call_fails(0);
      EXPECT_EQ(c.Run(), Status::Ok);
      EXPECT_EQ(Watch::Calls(), 0);
    }
  Call c(Job::Full, Job::Full, 8, 8, 0);
  std::vector<C> a(2 * c.a.size());
  std::copy(c.a.begin(), c.a.end(), a.begin());
  std::copy(c.a.begin(), c.a.end(), a.begin() + 64);
  std::vector<double> s(16);
  std::vector<C> u(128), vh(128);
  const Watch every_call_fails(0);
  EXPECT_EQ(csvd::svd_batch<double>(Layout::ColMajor, Job::Full, Job::Full, 8, 8, 2, a.data(), 8,
                                    64, s.data(), 8, u.data(), 8, 64, vh.data(), 8, 64, nullptr, 1),
            Status::Ok);
  EXPECT_EQ(Watch::Calls(), 0);
}

// Beyond maxA, once per call: 256 bytes per row of the longer side for A's working copy, as many
// again for the factor of that side, and again for a full one beyond maxA columns.
struct Storage {
  const char* name;
  Job jobu, jobvt;
  int m, n, p;
  int arrays;  // of kRowBytes per row of the longer side
};
constexpr Storage kStorage[] = {
    {"tall, values only", Job::None, Job::None, 20, 3, 0, 1},
    {"tall, V^H only", Job::None, Job::Full, 20, 3, 0, 1},
    {"tall, thin U", Job::Thin, Job::Thin, 20, 3, 0, 2},
    {"tall, full U", Job::Full, Job::Full, 20, 3, 0, 3},
    {"tall, full U of 9 rows", Job::Full, Job::None, 9, 8, 0, 3},
    {"tall, extra columns", Job::None, Job::None, 20, 3, 2, 1},
    {"tall, extra columns and full U", Job::Full, Job::Thin, 20, 3, 2, 3},
    {"wide, U only", Job::Full, Job::None, 3, 20, 0, 1},
    {"wide, thin V^H", Job::None, Job::Thin, 3, 20, 0, 2},
    {"wide, full V^H", Job::Thin, Job::Full, 3, 20, 0, 3},
};

TEST(CsvdMemory, BeyondMaxAEachCallAllocatesWhatTheDocsState) {
  for (const Storage& row : kStorage) {
    SCOPED_TRACE(row.name);
    Call c(row.jobu, row.jobvt, row.m, row.n, row.p);
    const Watch watch;
    EXPECT_EQ(c.Run(), Status::Ok);
    const std::size_t bytes = kRowBytes * std::size_t(std::max(row.m, row.n));
    EXPECT_EQ(Watch::Sizes(), std::vector<std::size_t>(std::size_t(row.arrays), bytes));
  }
}

// Each allocation in turn fails: NoMemory, and not a bit of any array changes (the allocations
// made before it are released: the sanitizers' leak check sees to that).
TEST(CsvdMemory, AFailedAllocationIsNoMemoryWithNothingWritten) {
  for (const Storage& row : kStorage)
    for (int fail = 0; fail < row.arrays; ++fail) {
      SCOPED_TRACE(std::string(row.name) + ", allocation " + std::to_string(fail) + " fails");
      Call c(row.jobu, row.jobvt, row.m, row.n, row.p);
      const Call before = c;
      const Watch watch(fail);
      EXPECT_EQ(c.Run(), Status::NoMemory);
      EXPECT_TRUE(c.SameAs(before));
    }
  EXPECT_STREQ(csvd::to_string(Status::NoMemory), "out of memory");
}

// A stack of six 20x3 matrices with the full U.
struct Stack {
  static constexpr int m = 20, n = 3, count = 6;
  std::vector<C> a = std::vector<C>(std::size_t(m * n * count));
  std::vector<C> u = std::vector<C>(std::size_t(m * m * count), C(-3, 1));
  std::vector<C> vh = std::vector<C>(std::size_t(n * n * count), C(-4, 1));
  std::vector<double> s = std::vector<double>(std::size_t(n * count), -7);
  std::vector<Status> status = std::vector<Status>(count, Status::InvalidArgument);
  Stack() {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = C(double(i % 11) - 5, double(i % 3) - 1);
  }
  Status Run(int threads) {
    return csvd::svd_batch<double>(Layout::ColMajor, Job::Full, Job::Full, m, n, count, a.data(), m,
                                   m * n, s.data(), n, u.data(), m, m * m, vh.data(), n, n * n,
                                   status.data(), threads);
  }
  // Matrix k's outputs have the bits of other's.
  bool SameMatrix(const Stack& other, int k) const {
    const auto same = [k](const auto& x, const auto& y, std::size_t each) {
      const std::size_t first = static_cast<std::size_t>(k) * each;
      return std::memcmp(&x[first], &y[first], each * sizeof(x[0])) == 0;
    };
    return same(u, other.u, m * m) && same(vh, other.vh, n * n) && same(s, other.s, n);
  }
};

// The stack's working copy once per thread, not per matrix; where it fails, every matrix of that
// thread is NoMemory with nothing of it written, and the others are as ever.
TEST(CsvdMemory, BatchAllocatesOncePerThreadAndFailsPerThread) {
  const std::size_t bytes = kRowBytes * Stack::m;
  Stack want;
  ASSERT_EQ(want.Run(1), Status::Ok);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    {
      Stack x;
      const Watch watch;
      EXPECT_EQ(x.Run(threads), Status::Ok);
      int working = 0;  // the thread records are smaller
      for (const std::size_t size : Watch::Sizes()) working += size == bytes;
      EXPECT_EQ(working, 3 * threads);
    }
    {  // every working copy fails: the whole stack is NoMemory, nothing written
      Stack x;
      const Stack before = x;
      const Watch watch(0, bytes - 1);
      EXPECT_EQ(x.Run(threads), Status::NoMemory);
      for (int k = 0; k < Stack::count; ++k) {
        EXPECT_EQ(x.status[std::size_t(k)], Status::NoMemory) << k;
        EXPECT_TRUE(x.SameMatrix(before, k)) << k;
      }
    }
    if (threads == 1) continue;
    // The calling thread gets its arrays, the threads it starts none: each matrix is either Ok
    // with the bits of the stack on one thread or NoMemory untouched, and the result is the
    // status of the lowest one that is not Ok.
    Stack x;
    const Stack before = x;
    Status result;
    {
      const Watch watch(0, bytes - 1, true);
      result = x.Run(threads);
    }
    Status first = Status::Ok;
    for (int k = 0; k < Stack::count; ++k) {
      const Status st = x.status[std::size_t(k)];
      ASSERT_TRUE(st == Status::Ok || st == Status::NoMemory) << k;
      EXPECT_TRUE(x.SameMatrix(st == Status::Ok ? want : before, k)) << k;
      if (first == Status::Ok) first = st;
    }
    EXPECT_EQ(result, first);
  }
}

// The C entries name it CSVD_NO_MEMORY, each matrix and the result.
TEST(CsvdMemory, TheCEntriesReturnNoMemory) {
  constexpr int m = 3, n = 12, count = 2;
  std::vector<C> a(std::size_t(m * n * count), C(1, -1)), u(std::size_t(m * m * count)),
      vh(std::size_t(m * n * count));
  std::vector<double> s(std::size_t(m * count));
  int status[count] = {-1, -1};
  const Watch every_call_fails(0);
  EXPECT_EQ(csvd_svd_batch_jobs_d(CSVD_COL_MAJOR, CSVD_JOB_THIN, CSVD_JOB_THIN, m, n, count,
                                  a.data(), m, m * n, s.data(), m, u.data(), m, m * m, vh.data(), m,
                                  m * n, 0, nullptr, 1, 0, nullptr, 1, 0, status, 1),
            CSVD_NO_MEMORY);
  EXPECT_EQ(status[0], CSVD_NO_MEMORY);
  EXPECT_EQ(status[1], CSVD_NO_MEMORY);
}

#if CSVD_LONG_DOUBLE_EXTENDED
// CSVD on the caller's arrays: on the x87 unit it computes in them and allocates nothing for any
// m; with the software extended type it works on copies, which beyond maxA rows are allocated,
// and a failure is false (NoMemory from the status form) with nothing written.
TEST(CsvdMemory, TheFixedArrayCallOnTwelveRows) {
#if LDBL_MANT_DIG == 64 && !defined(CSVD_TEST_SOFT_EXT)
  constexpr bool copies = false;
#else
  constexpr bool copies = true;
#endif
  constexpr int m = 12, n = 3, p = 2;
  Complex a[m][maxA], u[m][maxA], v[maxA][maxA];
  float s[maxA];
  const auto fill = [&] {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < maxA; ++j) {
        a[i][j] = Complex((i * 5 + j) % 7 - 3, j - i % 4);
        u[i][j] = Complex(-3, i);
        if (i < maxA) v[i][j] = Complex(-4, i);
      }
    for (float& x : s) x = -7;
  };
  for (const bool status_form : {false, true}) {
    SCOPED_TRACE(status_form ? "status form" : "CSVD");
    fill();
    Complex a0[m][maxA], u0[m][maxA], v0[maxA][maxA];
    float s0[maxA];
    std::memcpy(a0, a, sizeof a), std::memcpy(u0, u, sizeof u), std::memcpy(v0, v, sizeof v);
    std::memcpy(s0, s, sizeof s);
    const Watch every_call_fails(0);
    if (status_form)
      EXPECT_EQ(csvd::svd(a, m, n, p, maxA, n, s, u, v), copies ? Status::NoMemory : Status::Ok);
    else
      EXPECT_EQ(CSVD(a, m, n, p, maxA, n, s, u, v), !copies);
    EXPECT_EQ(Watch::Calls() > 0, copies);
    if (!copies) continue;
    EXPECT_EQ(std::memcmp(a0, a, sizeof a), 0);  // padding bytes too: nothing was stored at all
    EXPECT_EQ(std::memcmp(u0, u, sizeof u), 0);
    EXPECT_EQ(std::memcmp(v0, v, sizeof v), 0);
    EXPECT_EQ(std::memcmp(s0, s, sizeof s), 0);
  }
}
#endif

}  // namespace
