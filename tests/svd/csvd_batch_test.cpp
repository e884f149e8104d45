// The batched call against one svd call per matrix: the same bits in every cell of every array
// (gaps and untouched cells included) and the same statuses, for every thread count, layout of
// the stack and place of a failing matrix; the stack's arguments refused with nothing touched;
// the threads in the routine's floating-point environment, their flags reaching the caller.
#include "svd/csvd_batch.h"

#include <sys/mman.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <cfenv>
#include <cfloat>
#include <climits>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd.hpp"
#include "svd/csvd_support.hpp"

namespace csvd_test {
namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using Index = std::ptrdiff_t;

template <class T>
class CsvdBatch : public ::testing::Test {};
using Types = ::testing::Types<float, double, long double>;
struct TypeNames {
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, float>    ? "float"
           : std::is_same_v<T, double> ? "double"
                                       : "long_double";
  }
};
TYPED_TEST_SUITE(CsvdBatch, Types, TypeNames);

// Every bit of the value (a long double's padding aside); unlike SameBits, NaNs must match too.
template <class T>
bool Identical(T x, T y) {
  constexpr std::size_t bytes = std::numeric_limits<T>::digits == 64 ? 10 : sizeof(T);
  return std::memcmp(&x, &y, bytes) == 0;
}

// The C entry point for T.
int FromC(float, int layout, int jobu, bool want_vh, int m, int n, int count,
          const std::complex<float>* a, int lda, Index sa, float* s, Index ss,
          std::complex<float>* u, int ldu, Index su, std::complex<float>* vh, int ldvh, Index sv,
          int p, const std::complex<float>* e, int lde, Index se, std::complex<float>* uhe,
          int lduhe, Index sx, int* status, int threads) {
  return csvd_svd_batch_f(layout, jobu, want_vh, m, n, count, a, lda, sa, s, ss, u, ldu, su, vh,
                          ldvh, sv, p, e, lde, se, uhe, lduhe, sx, status, threads);
}
int FromC(double, int layout, int jobu, bool want_vh, int m, int n, int count,
          const std::complex<double>* a, int lda, Index sa, double* s, Index ss,
          std::complex<double>* u, int ldu, Index su, std::complex<double>* vh, int ldvh, Index sv,
          int p, const std::complex<double>* e, int lde, Index se, std::complex<double>* uhe,
          int lduhe, Index sx, int* status, int threads) {
  return csvd_svd_batch_d(layout, jobu, want_vh, m, n, count, a, lda, sa, s, ss, u, ldu, su, vh,
                          ldvh, sv, p, e, lde, se, uhe, lduhe, sx, status, threads);
}
int FromC(long double, int layout, int jobu, bool want_vh, int m, int n, int count,
          const std::complex<long double>* a, int lda, Index sa, long double* s, Index ss,
          std::complex<long double>* u, int ldu, Index su, std::complex<long double>* vh, int ldvh,
          Index sv, int p, const std::complex<long double>* e, int lde, Index se,
          std::complex<long double>* uhe, int lduhe, Index sx, int* status, int threads) {
  return csvd_svd_batch_ld(layout, jobu, want_vh, m, n, count, a, lda, sa, s, ss, u, ldu, su, vh,
                           ldvh, sv, p, e, lde, se, uhe, lduhe, sx, status, threads);
}

// ---------------------------------------------------------------------------------------------
// Bits: the batch against a loop of svd calls.

// How a stack lies in memory. Every array is a run of matrices `gap` cells apart beyond its own
// span; `back` puts the outputs' matrices in decreasing addresses (negative strides); `one_a`
// gives every matrix the same A (stride 0); `in_place` writes U^H E over E; `records` puts each
// matrix's s, U, V^H and U^H E side by side in one record, the records one stride apart.
struct Case {
  const char* name;
  Layout layout;
  Job jobu;
  bool want_vh;
  int m, n, p, count;
  int pad;  // cells beyond the row length in every leading dimension
  int gap;
  bool back, one_a, in_place, records;
  int huge_at, nan_at;  // the matrix whose every entry is kHuge (OutOfRange), a NaN one
};
// Half of T's largest value: a matrix of such entries has its largest singular value beyond T.
template <class T>
constexpr T kHuge = std::numeric_limits<T>::max() / 2;
constexpr Case kCases[] = {
    {"8x6 full, contiguous, failing first", Layout::RowMajor, Job::Full, true, 8, 6, 0, 200, 0, 0,
     false, false, false, false, 0, 100},
    {"4x4 thin, padded, gaps", Layout::ColMajor, Job::Thin, true, 4, 4, 0, 61, 2, 3, false, false,
     false, false, -1, 30},
    {"3x5 wide, U only, walking back", Layout::RowMajor, Job::Full, false, 3, 5, 0, 23, 1, 1, true,
     false, false, false, 0, 11},
    {"6x3 with p = 2, U^H E over E", Layout::ColMajor, Job::None, true, 6, 3, 2, 30, 0, 2, false,
     false, true, false, -1, -1},
    {"5x5 values of one A", Layout::RowMajor, Job::None, false, 5, 5, 0, 17, 0, 0, false, true,
     false, false, -1, -1},
    {"2x2 one record per matrix", Layout::ColMajor, Job::Full, true, 2, 2, 0, 40, 1, 1, false,
     false, false, true, 20, 0},
    {"7x4 records with p = 3, walking back", Layout::RowMajor, Job::Thin, true, 7, 4, 3, 33, 0, 2,
     true, false, false, true, -1, 32},
};

// Offsets (in cells of T) of each array's matrix 0 and its stride in its own elements, in one
// arena of T holding the whole stack; complex arrays take two cells per element.
struct Plan {
  int lda, ldu, ldvh, lde, lduhe;
  Index a, s, u, vh, e, uhe;                                            // offsets of matrix 0
  Index stride_a, stride_s, stride_u, stride_vh, stride_e, stride_uhe;  // in elements
  Index cells;
};

Plan Lay(const Case& c) {
  const bool rows = c.layout == Layout::RowMajor;
  const int k = std::min(c.m, c.n);
  const int cu = c.jobu == Job::None ? 0 : c.jobu == Job::Thin ? k : c.m;
  const auto ld = [&](int r, int cols) { return (rows ? cols : r) + c.pad; };
  const auto span = [&](int r, int cols, int l) {  // elements from the first to the last
    return r == 0 || cols == 0 ? Index(0)
                               : (rows ? Index(r - 1) * l + cols : Index(cols - 1) * l + r);
  };
  Plan p{};
  p.lda = ld(c.m, c.n);
  p.ldu = ld(c.m, std::max(cu, 1));
  p.ldvh = ld(c.n, c.n);
  p.lde = p.lduhe = ld(c.m, std::max(c.p, 1));
  const Index sa = 2 * span(c.m, c.n, p.lda), ss = k, su = 2 * span(c.m, cu, p.ldu),
              sv = c.want_vh ? 2 * span(c.n, c.n, p.ldvh) : 0, se = 2 * span(c.m, c.p, p.lde);
  const Index n1 = c.count - 1;
  Index at = 4;  // guard cells before everything
  // Inputs first, forward.
  p.a = at;
  p.stride_a = c.one_a ? 0 : (sa + 2 * c.gap) / 2;
  at += sa + 2 * p.stride_a * n1 + 4;
  // Outputs: each its own run, or records of all of them.
  const auto run = [&](Index offset, Index stride_cells, Index& first, Index& stride, int size) {
    first = c.back ? offset + stride_cells * n1 : offset;
    stride = (c.back ? -stride_cells : stride_cells) / size;
  };
  if (c.records) {
    const Index s_cells = (ss + 1) / 2 * 2;  // complex arrays after it start on an element
    const Index record = s_cells + su + sv + 2 * span(c.m, c.p, p.lduhe) + 2 * c.gap;
    run(at, record, p.s, p.stride_s, 1);
    run(at + s_cells, record, p.u, p.stride_u, 2);
    run(at + s_cells + su, record, p.vh, p.stride_vh, 2);
    run(at + s_cells + su + sv, record, p.uhe, p.stride_uhe, 2);
    at += record * c.count + 4;
  } else {
    run(at, ss + c.gap, p.s, p.stride_s, 1);
    at += (ss + c.gap) * c.count + 4;
    run(at, su + 2 * c.gap, p.u, p.stride_u, 2);
    at += (su + 2 * c.gap) * c.count + 4;
    run(at, sv + 2 * c.gap, p.vh, p.stride_vh, 2);
    at += (sv + 2 * c.gap) * c.count + 4;
    run(at, se + 2 * c.gap, p.uhe, p.stride_uhe, 2);
    at += (se + 2 * c.gap) * c.count + 4;
  }
  if (c.in_place) {
    p.e = p.uhe;
    p.stride_e = p.stride_uhe;
  } else {
    p.e = at;
    p.stride_e = (se + 2 * c.gap) / 2;
    at += se + 2 * p.stride_e * n1 + 4;
  }
  p.cells = at;
  return p;
}

template <class T>
struct Arena {
  std::vector<T> cells;
  std::complex<T>* z(Index offset) {
    return reinterpret_cast<std::complex<T>*>(&cells[std::size_t(offset)]);
  }
};

// The stack's input in an arena of sentinels: matrix k of A and E drawn with full mantissas and
// rounded into T, the planned failures put in.
template <class T>
Arena<T> Fill(const Case& c, const Plan& p) {
  Arena<T> x;
  x.cells.resize(std::size_t(p.cells));
  for (std::size_t i = 0; i < x.cells.size(); ++i) x.cells[i] = T(-1000) - T(i % 4096) / 8;
  const bool rows = c.layout == Layout::RowMajor;
  const auto at = [&](int ld, int i, int j) {
    return rows ? Index(i) * ld + j : i + Index(j) * ld;
  };
  Rng rng(0xba7c4u + unsigned(c.m * 64 + c.n * 8 + c.p));
  const auto draw = [&rng] {
    const long double re = rng.Signed() + rng.Signed() * 0x1p-40L;
    return std::complex<T>(T(re), T(rng.Signed() + rng.Signed() * 0x1p-40L));
  };
  for (int k = 0; k < c.count; ++k) {
    std::complex<T>* a = x.z(p.a) + k * p.stride_a;
    std::complex<T>* e = x.z(p.e) + k * p.stride_e;
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.n; ++j) {
        std::complex<T> z = draw();
        if (k == c.huge_at) z = std::complex<T>(kHuge<T>, kHuge<T>);
        if (k == c.nan_at && i == c.m - 1 && j == 0) z = std::numeric_limits<T>::quiet_NaN();
        a[at(p.lda, i, j)] = z;
      }
      for (int j = 0; j < c.p; ++j) e[at(p.lde, i, j)] = draw();
    }
    if (c.one_a) break;
  }
  return x;
}

TYPED_TEST(CsvdBatch, EveryBitIsThatOfOneCallPerMatrix) {
  using T = TypeParam;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Plan p = Lay(c);
    const Arena<T> input = Fill<T>(c, p);

    // The loop of single calls, on a copy of the arena.
    Arena<T> want = input;
    std::vector<Status> statuses(std::size_t(c.count));
    Status first = Status::Ok;
    for (int k = 0; k < c.count; ++k) {
      statuses[std::size_t(k)] = csvd::svd<T>(
          c.layout, c.jobu, c.want_vh, c.m, c.n, want.z(p.a) + k * p.stride_a, p.lda,
          &want.cells[std::size_t(p.s)] + k * p.stride_s, want.z(p.u) + k * p.stride_u, p.ldu,
          want.z(p.vh) + k * p.stride_vh, p.ldvh, c.p, want.z(p.e) + k * p.stride_e, p.lde,
          want.z(p.uhe) + k * p.stride_uhe, p.lduhe);
      if (first == Status::Ok) first = statuses[std::size_t(k)];
    }
    // The rows test what they name.
    if (c.huge_at >= 0) {
      ASSERT_EQ(statuses[std::size_t(c.huge_at)], Status::OutOfRange);
    }
    if (c.nan_at >= 0) {
      ASSERT_EQ(statuses[std::size_t(c.nan_at)], Status::NotFinite);
    }

    for (const int threads : {1, 2, 3, 8, 0, INT_MAX}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      for (const bool c_entry : {false, true}) {
        SCOPED_TRACE(c_entry ? "C entry point" : "C++");
        Arena<T> got = input;
        std::vector<Status> status(std::size_t(c.count), Status::InvalidArgument);
        std::vector<int> code(std::size_t(c.count), -1);
        T* const s = &got.cells[std::size_t(p.s)];
        Status result;
        if (c_entry)
          result =
              Status(FromC(T(), int(c.layout), int(c.jobu), c.want_vh, c.m, c.n, c.count,
                           got.z(p.a), p.lda, p.stride_a, s, p.stride_s, got.z(p.u), p.ldu,
                           p.stride_u, got.z(p.vh), p.ldvh, p.stride_vh, c.p, got.z(p.e), p.lde,
                           p.stride_e, got.z(p.uhe), p.lduhe, p.stride_uhe, code.data(), threads));
        else if (c.p == 0)  // the overload without extra columns
          result =
              csvd::svd_batch<T>(c.layout, c.jobu, c.want_vh, c.m, c.n, c.count, got.z(p.a), p.lda,
                                 p.stride_a, s, p.stride_s, got.z(p.u), p.ldu, p.stride_u,
                                 got.z(p.vh), p.ldvh, p.stride_vh, status.data(), threads);
        else
          result = csvd::svd_batch<T>(c.layout, c.jobu, c.want_vh, c.m, c.n, c.count, got.z(p.a),
                                      p.lda, p.stride_a, s, p.stride_s, got.z(p.u), p.ldu,
                                      p.stride_u, got.z(p.vh), p.ldvh, p.stride_vh, c.p, got.z(p.e),
                                      p.lde, p.stride_e, got.z(p.uhe), p.lduhe, p.stride_uhe,
                                      status.data(), threads);
        EXPECT_EQ(result, first);
        for (int k = 0; k < c.count; ++k) {
          const Status each = c_entry ? Status(code[std::size_t(k)]) : status[std::size_t(k)];
          EXPECT_EQ(each, statuses[std::size_t(k)]) << "matrix " << k;
        }
        Index differ = 0, at = -1;
        for (std::size_t i = 0; i < got.cells.size(); ++i)
          if (!Identical(got.cells[i], want.cells[i]) && differ++ == 0) at = Index(i);
        EXPECT_EQ(differ, 0) << "cells that differ from the single calls', the first at " << at;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Arguments.

// Storage that no call may touch: pages without any access, so that a read or write of a byte
// faults at once.
void* Forbidden() {
  static void* const pages = [] {
    void* const p = mmap(nullptr, 1 << 17, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }();
  return pages;
}

constexpr int kExtremes[] = {INT_MAX, INT_MAX - 1, INT_MIN, -1, 0};

// A valid stack of three m-by-n matrices (row-major, full U and V^H, contiguous), 4x3 and
// 12x3 with p = 2 or 3x12 without extra columns, each array in a 16 KiB slot of its own, and the
// changes that make it invalid.
template <class T>
struct Call {
  using C = std::complex<T>;
  int layout = 0, jobu = 2, m = 4, n = 3, p = 2, count = 3, lda = 3, ldu = 4, ldvh = 3, lde = 2,
      lduhe = 2, threads = 2;
  Index stride_a = 12, stride_s = 3, stride_u = 16, stride_vh = 9, stride_e = 8, stride_uhe = 8;
  const C* a = Slot(0);
  T* s = reinterpret_cast<T*>(Slot(1));
  C *u = Slot(2), *vh = Slot(3), *uhe = Slot(5);
  const C* e = Slot(4);
  void* status = Slot(6);

  Call() = default;
  Call(int rows, int cols)
      : m(rows), n(cols), p(rows > cols ? 2 : 0), lda(cols), ldu(rows), ldvh(cols) {
    const int k = std::min(m, n);
    stride_a = Index(m) * n, stride_s = k, stride_u = Index(m) * m, stride_vh = Index(n) * n;
    stride_e = stride_uhe = Index(m) * p;
  }
  static C* Slot(int k) {
    return reinterpret_cast<C*>(static_cast<unsigned char*>(Forbidden()) + 16384 * k);
  }
  Status Cpp() const {
    return csvd::svd_batch<T>(Layout(layout), Job(jobu), true, m, n, count, a, lda, stride_a, s,
                              stride_s, u, ldu, stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e,
                              uhe, lduhe, stride_uhe, static_cast<Status*>(status), threads);
  }
  Status FromCEntry() const {
    return Status(FromC(T(), layout, jobu, true, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
                        stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe,
                        static_cast<int*>(status), threads));
  }
};

// Each integer and each stride in turn at each extreme that is not a valid call, every other
// argument valid and every array in storage that faults when touched: InvalidArgument from both
// entry points, with nothing read or written. The ints that remain valid at an extreme are run
// on real storage (p = 0 leaves e and uhe alone; any threads >= 0); count = INT_MAX is a valid
// stack whose storage the call trusts, as svd trusts a leading dimension, so it is not here.
TYPED_TEST(CsvdBatch, ExtremeArgumentsAreRefusedUntouched) {
  using T = TypeParam;
  using C = std::complex<T>;
  ASSERT_NE(Forbidden(), nullptr);
  const char* const int_names[] = {"m",    "n",   "p",     "lda",   "ldu",
                                   "ldvh", "lde", "lduhe", "count", "threads"};
  // The shapes: the one of the other tables, a tall and a wide one longer than maxA (without
  // extra columns, whose lde and lduhe are not used at all).
  const Call<T> shapes[] = {Call<T>(), Call<T>(12, 3), Call<T>(3, 12)};
  for (const Call<T>& shape : shapes)
    for (int which = 0; which < 10; ++which)
      for (const int value : kExtremes) {
        SCOPED_TRACE(std::to_string(shape.m) + "x" + std::to_string(shape.n) + " " +
                     int_names[which] + " = " + std::to_string(value));
        Call<T> x = shape;
        int* const field[] = {&x.m,    &x.n,   &x.p,     &x.lda,   &x.ldu,
                              &x.ldvh, &x.lde, &x.lduhe, &x.count, &x.threads};
        *field[which] = value;
        const bool trusted = which == 8 && value > 0;
        const bool unused = shape.p == 0 && (which == 6 || which == 7);
        const bool runs = (which == 2 && value == 0) || (which == 9 && value >= 0) || unused;
        if (trusted) continue;
        if (which == 8 && value == 0) {  // an empty stack: nothing to touch, null arrays too
          EXPECT_EQ(x.Cpp(), Status::Ok);
          EXPECT_EQ(x.FromCEntry(), Status::Ok);
          x.a = x.e = nullptr;
          x.s = nullptr;
          x.u = x.vh = x.uhe = nullptr;
          x.status = nullptr;
          EXPECT_EQ(x.Cpp(), Status::Ok);
          EXPECT_EQ(x.FromCEntry(), Status::Ok);
          continue;
        }
        if (runs) {  // without extra columns, e and uhe stay in the forbidden slots
          const std::size_t count = 3, m = std::size_t(shape.m), n = std::size_t(shape.n);
          std::vector<C> a(count * m * n), u(count * m * m), vh(count * n * n),
              e(count * m * std::size_t(shape.p), C(T(0.5), 0)), uhe(e.size());
          for (std::size_t i = 0; i < a.size(); ++i) a[i] = C(T(i % 7), T(1) - T(i % 3));
          std::vector<T> s(count * std::min(m, n));
          std::vector<Status> status(count);
          std::vector<int> code(count);
          x.a = a.data();
          x.s = s.data();
          x.u = u.data();
          x.vh = vh.data();
          if (x.p > 0) {
            x.e = e.data();
            x.uhe = uhe.data();
          }
          x.status = status.data();
          EXPECT_EQ(x.Cpp(), Status::Ok);
          x.status = code.data();
          EXPECT_EQ(x.FromCEntry(), Status::Ok);
          continue;
        }
        EXPECT_EQ(x.Cpp(), Status::InvalidArgument);
        EXPECT_EQ(x.FromCEntry(), Status::InvalidArgument);
      }

  // Strides: an output's at 0, -1 or 1 meets its own next matrix; any array's at the extremes
  // spans more than an address space.
  const char* const stride_names[] = {"a", "s", "u", "vh", "e", "uhe"};
  const Index strides[] = {0, -1, 1, PTRDIFF_MAX, PTRDIFF_MIN, PTRDIFF_MAX / 4};
  for (int which = 0; which < 6; ++which)
    for (const Index value : strides) {
      const bool input = which == 0 || which == 4;
      if (input && value >= -1 && value <= 1) continue;  // inputs may overlap one another
      SCOPED_TRACE(std::string("stride_") + stride_names[which] + " = " + std::to_string(value));
      Call<T> x;
      Index* const field[] = {&x.stride_a,  &x.stride_s, &x.stride_u,
                              &x.stride_vh, &x.stride_e, &x.stride_uhe};
      *field[which] = value;
      EXPECT_EQ(x.Cpp(), Status::InvalidArgument);
      EXPECT_EQ(x.FromCEntry(), Status::InvalidArgument);
    }

  // Regions that meet across matrices, and the ints of the C entry point outside their values.
  struct Change {
    const char* name;
    void (*apply)(Call<T>&);
    bool c_only;
  };
  const Change changes[] = {
      {"vh one matrix of u on", [](Call<T>& x) { x.vh = x.u + 16; }, false},
      {"vh inside u's records, same step",
       [](Call<T>& x) {
         x.vh = x.u + 8;
         x.stride_vh = 16;
       },
       false},
      {"status over s", [](Call<T>& x) { x.status = x.s; }, false},
      {"u over the next matrix's A", [](Call<T>& x) { x.u = const_cast<C*>(x.a) + 12; }, false},
      {"A read again by every matrix, u over it",
       [](Call<T>& x) {
         x.u = const_cast<C*>(x.a);
         x.stride_a = 0;
       },
       false},
      {"layout 2", [](Call<T>& x) { x.layout = 2; }, true},
      {"layout -1", [](Call<T>& x) { x.layout = -1; }, true},
      {"layout INT_MIN", [](Call<T>& x) { x.layout = INT_MIN; }, true},
      {"jobu 3", [](Call<T>& x) { x.jobu = 3; }, true},
      {"jobu -1", [](Call<T>& x) { x.jobu = -1; }, true},
      {"jobu INT_MAX", [](Call<T>& x) { x.jobu = INT_MAX; }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Call<T> x;
    change.apply(x);
    if (!change.c_only) {
      EXPECT_EQ(x.Cpp(), Status::InvalidArgument);
    }
    EXPECT_EQ(x.FromCEntry(), Status::InvalidArgument);
  }
}

// ---------------------------------------------------------------------------------------------
// The threads.

// A thread count is capped at the matrices and at the cores the process may run on, and the
// call's own choice (0) takes no more than those cores: with the affinity narrowed to two cores,
// INT_MAX threads for 20,000 matrices are two, not 20,000. The stack then decomposes with the
// bits of one thread. The affinity of the test's thread comes back as it was.
#if defined(__linux__)
TEST(CsvdBatchThreads, ACountIsCappedAtTheCoresAndTheMatrices) {
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  if (CPU_COUNT(&was) < 2) GTEST_SKIP() << "needs two cores";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &was)) CPU_SET(cpu, &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  struct Row {
    int m, n, count, threads, want;
  };
  const Row rows[] =
      {
          {2, 2, 20000, INT_MAX, 2}, {8, 8, 20000, 3, 2}, {8, 8, 3, INT_MAX, 2},
          {8, 8, 1, INT_MAX, 1},     {8, 8, 20000, 1, 1}, {8, 8, 20000, 0, 2},
          {2, 2, 10, 0, 1},  // 10 matrices of 2x2: some 4 us of work, not worth a second thread
          {8, 8, 0, 5, 0},           {8, 8, 10, -1, 0},  // nothing to share; refused
      };
  for (const Row& r : rows)
    EXPECT_EQ(csvd::batch_threads(r.m, r.n, r.count, r.threads), r.want)
        << r.m << "x" << r.n << ", " << r.count << " matrices, threads " << r.threads;

  constexpr int count = 20000, n = 2;
  std::vector<std::complex<double>> a(std::size_t(count) * n * n);
  Rng rng(78);
  for (std::complex<double>& z : a) z = {rng.Signed(), rng.Signed()};
  std::vector<double> s1(std::size_t(count) * n), s(s1.size());
  ASSERT_EQ(csvd::svd_batch(Layout::RowMajor, Job::None, false, n, n, count, a.data(), n, n * n,
                            s1.data(), n, nullptr, 1, 0, nullptr, 1, 0, nullptr, 1),
            Status::Ok);
  ASSERT_EQ(csvd::svd_batch(Layout::RowMajor, Job::None, false, n, n, count, a.data(), n, n * n,
                            s.data(), n, nullptr, 1, 0, nullptr, 1, 0, nullptr, INT_MAX),
            Status::Ok);
  EXPECT_EQ(std::memcmp(s.data(), s1.data(), s.size() * sizeof(double)), 0);
  ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
}
#endif

// ---------------------------------------------------------------------------------------------
// The floating-point environment.

// Identities raise no flag; a general matrix raises inexact. With one general matrix among
// sixteen identities on sixteen threads, a thread other than the caller's mostly decomposes it:
// its flag must reach the caller. The caller rounds upward meanwhile: the threads started from
// that state must compute in the routine's own (the bits of the default environment), and the
// caller's rounding comes back.
TEST(CsvdBatchEnvironment, ThreadsComputeInTheModelAndTheirFlagsReachTheCaller) {
  using C = std::complex<double>;
  constexpr int count = 16, n = 4;
  std::vector<C> a(std::size_t(count * n * n));
  Rng rng(77);
  std::vector<C> general(n * n);
  for (C& z : general) z = C(rng.Signed(), rng.Signed());
  const auto identities = [&](int at) {
    for (int k = 0; k < count; ++k)
      for (int i = 0; i < n * n; ++i)
        a[std::size_t(k * n * n + i)] = k == at ? general[std::size_t(i)] : C(i % (n + 1) == 0);
  };
  // The premises, from single calls.
  double s[count * n];
  C u[count * n * n], vh[count * n * n];
  identities(-1);
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_EQ(csvd::svd(Layout::RowMajor, Job::Full, true, n, n, a.data(), n, s, u, n, vh, n),
            Status::Ok);
  ASSERT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "an identity raised a flag";
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_EQ(csvd::svd(Layout::RowMajor, Job::Full, true, n, n, general.data(), n, s, u, n, vh, n),
            Status::Ok);
  ASSERT_NE(std::fetestexcept(FE_INEXACT), 0);
  double want_s[n];
  C want_u[n * n], want_vh[n * n];
  for (int i = 0; i < n; ++i) want_s[i] = s[i];
  for (int i = 0; i < n * n; ++i) want_u[i] = u[i], want_vh[i] = vh[i];

  const int caller = std::fegetround();
  for (int at = 0; at < count; ++at) {
    SCOPED_TRACE("general matrix at " + std::to_string(at));
    identities(at);
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const Status status =
        csvd::svd_batch(Layout::RowMajor, Job::Full, true, n, n, count, a.data(), n, n * n, s, n, u,
                        n, n * n, vh, n, n * n, nullptr, count);
    const int round = std::fegetround(), flags = std::fetestexcept(FE_INEXACT);
    std::fesetround(caller);
    ASSERT_EQ(status, Status::Ok);
    EXPECT_EQ(round, FE_UPWARD);
    EXPECT_NE(flags, 0) << "the inexact flag did not reach the caller";
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Identical(s[at * n + i], want_s[i])) << "s " << i;
    for (int i = 0; i < n * n; ++i) {
      const C x = u[at * n * n + i], y = vh[at * n * n + i];
      EXPECT_TRUE(Identical(x.real(), want_u[i].real()) && Identical(x.imag(), want_u[i].imag()))
          << "u " << i;
      EXPECT_TRUE(Identical(y.real(), want_vh[i].real()) && Identical(y.imag(), want_vh[i].imag()))
          << "vh " << i;
    }
  }
}

}  // namespace
}  // namespace csvd_test
