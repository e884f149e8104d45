// The routine's speed work keeps every bit: CSVD against the model written out plainly
// (csvd_reference.cpp), on every shape and option, at ordinary and extreme scales, on inputs
// with exact zeros and on the special matrices that take the rarely used paths.
#include <cmath>
#include <cstdint>
#include <string>

#include "csvd_testing.h"

namespace csvd_test {

bool ReferenceCsvd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                   Complex u[][maxA], Complex v[][maxA]);

namespace {

// Same bits in every output cell of the call (s, all of a, u and v), or the first difference.
::testing::AssertionResult SameOutputs(const Guarded& x, const Guarded& y, bool rx, bool ry) {
  if (rx != ry) return ::testing::AssertionFailure() << "results " << rx << " and " << ry;
  // Outside no region: every cell, guards included.
  const std::string diff = csvd_check::FirstDifference(x, y, csvd_check::Nothing(), false);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

void Compare(const Matrix& input, const Call& c, const std::string& what) {
  SCOPED_TRACE(what + " " + Describe(c));
  Guarded fast, plain;
  fast.Fill(input, c);
  plain.Fill(input, c);
  const bool rf = CSVD(fast.A(), c.m, c.n, c.p, c.nu, c.nv, fast.S(), fast.U(), fast.V());
  const bool rp =
      ReferenceCsvd(plain.A(), c.m, c.n, c.p, c.nu, c.nv, plain.S(), plain.U(), plain.V());
  EXPECT_TRUE(SameOutputs(fast, plain, rf, rp));
}

Matrix Scaled(Matrix x, int e) {
  for (auto& row : x.e)
    for (auto& z : row) z = Complex(std::scalbn(z.real(), e), std::scalbn(z.imag(), e));
  return x;
}

// Entries with exact zeros and small integers: exact cancellations, zero pivots, ties.
Matrix Integers(Rng& rng, int m, int cols) {
  Matrix x;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j) {
      const auto pick = [&] { return static_cast<ext>(static_cast<int>(rng.Unit() * 5) - 2); };
      x.e[i][j] = Complex(pick(), rng.Unit() < 0.5 ? 0 : pick());
    }
  return x;
}

TEST(CsvdModel, SameBitsAsThePlainModel) {
  Rng rng(20261222);
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (const int nu : {0, n, m})
        for (const int nv : {0, n})
          for (const int p : {0, maxA - n}) {
            const Call c{m, n, p, nu, nv};
            for (const Kind k : kKinds) {
              Matrix x = Build(k, rng, m, n);
              const Matrix e = Uniform(rng, m, maxA);
              for (int i = 0; i < m; ++i)
                for (int j = n; j < n + p; ++j) x.e[i][j] = e.e[i][j];
              Compare(x, c, Name(k));
              Compare(Scaled(x, -70), c, std::string(Name(k)) + " x 2^-70");
              Compare(Scaled(x, 90), c, std::string(Name(k)) + " x 2^90");
            }
            Compare(Integers(rng, m, n + p), c, "small integers");
          }
}

// Extended-precision stages: their fast paths and fallbacks. A reflection vector is read as
// pairs of doubles only where each part lies in [2^-1011, 2^1023) or is zero; an element of
// relative size 2^-1100 (the call brings the largest part near 1) sends that reflection down the
// plain path, in the bidiagonalization and in the back-transformations. The matrix is diagonal
// but for the tiny elements in column 0 and row 0 and a superdiagonal entry below the
// negligibility threshold: U and V stay unit columns until the reflections reach them, and the
// zero rows of E, so the tiny element shows in every result that it touches.
TEST(CsvdModel, ReflectionVectorsOutsideTheRangeOfPairs) {
  Rng rng(20261223);
  const ext tiny = 0x1p-1100L;
  for (int m = 2; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (const int nu : {0, n, m})
        for (const int nv : {0, n})
          for (const int p : {0, maxA - n}) {
            Matrix x = Uniform(rng, m, n + p);
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j) x.e[i][j] = Complex(i == j ? std::ldexp(1.0L, -i) : 0, 0);
            for (int j = n; j < n + p; ++j) x.e[1][j] = Complex(0, 0);
            x.e[1][0] = Complex(tiny, 0);
            if (n >= 2) x.e[0][1] = Complex(1e-8L, 0);
            if (n >= 3) x.e[0][2] = Complex(0, -tiny);
            Compare(x, Call{m, n, p, nu, nv}, "tiny elements in column 0 and row 0");
          }
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 status word's flags of an invalid operation, an overflow and an underflow.
constexpr unsigned kPairFlags = 0x01 | 0x08 | 0x10;

unsigned StatusFlags() {
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw) : : "memory");
  return sw & 0x3Fu;
}
void ClearFlags() { asm volatile("fnclex" : : : "memory"); }
// Sets the x87 underflow flag as an earlier computation of the caller would have left it.
void RaiseUnderflow() {
  std::uint16_t env[14];
  asm volatile("fnstenv %0" : "=m"(env) : : "memory");
  env[2] = std::uint16_t(env[2] | 0x10u);
  asm volatile("fldenv %0" : : "m"(env) : "memory");
}

// Where its reflections pass over each element more than twice on average, the
// bidiagonalization works on a copy of the matrix held as pairs of doubles (the columns right of
// column 0 formed by the first reflection, or copied when column 0 is negligible), and keeps it
// only when no x87 flag says that a pair lost bits: a part near 2^-1030 (below double's normal
// range) beside parts near 1, in A or in an extra column; an extra column near 2^1100, beyond
// double's range, which A's own scaling leaves there; an exact subnormal double, which the pairs
// hold, beside an underflow of the arithmetic itself. Each case also runs for a caller who
// enters with the underflow flag already set: the copy is then not tried, and the flag is still
// set on return.
TEST(CsvdModel, WorkingMatrixOutsideTheRangeOfPairs) {
  Rng rng(20261224);
  const struct {
    const char* what;
    int row, col;  // col counted from n for the extra columns
    bool extra;
    ext re, im, columnScale;
    bool zeroColumn0;
  } cases[] = {
      {"A: a part near 2^-1030", 2, 1, false, 0x1.8p-1030L, 0.25L, 1, false},
      {"A: an exact subnormal double", 1, 0, false, 0, -0x1p-1060L, 1, false},
      {"A: column 0 zero", 0, 0, false, 0, 0, 1, true},
      {"E: a part near 2^-1030", 3, 0, true, -0x1.3p-1030L, 0.5L, 1, false},
      {"E: a column near 2^1100", 0, 1, true, 0.5L, 0.25L, 0x1p1100L, false},
  };
  const struct { int m, n, p; } shapes[] = {{5, 5, 3}, {6, 5, 2}, {8, 8, 0}, {8, 4, 4}, {7, 7, 1}};
  for (const auto& shape : shapes)
    for (const auto& t : cases) {
      if (t.extra && shape.p == 0) continue;
      Matrix x = Uniform(rng, shape.m, shape.n + shape.p);
      const int col = t.extra ? shape.n + t.col : t.col;
      if (t.extra)
        for (int i = 0; i < shape.m; ++i) x.e[i][col] *= t.columnScale;
      x.e[t.row][col] = Complex(t.re, t.im) * t.columnScale;
      if (t.zeroColumn0)
        for (int i = 0; i < shape.m; ++i) x.e[i][0] = Complex(0, 0);
      for (const bool underflowSet : {false, true}) {
        const Call c{shape.m, shape.n, shape.p, shape.m, shape.n};
        SCOPED_TRACE(std::string(t.what) + (underflowSet ? ", underflow flag set" : ""));
        ClearFlags();
        if (underflowSet) RaiseUnderflow();
        Compare(x, c, "pairs");
        if (underflowSet) {
          EXPECT_NE(StatusFlags() & 0x10u, 0u);
        }
      }
    }
}

// A copy given up leaves no flag behind that the plain run does not raise: the flags that said
// so are put back. These inputs raise none of them in the plain arithmetic, as the model shows,
// while their pairs raise underflow (a part near 2^-1030 in an extra column) or overflow (an
// extra column near 2^1100).
TEST(CsvdModel, AGivenUpCopyLeavesNoFlags) {
  Rng rng(20261225);
  for (const ext scale : {ext(1), 0x1p1100L})
    for (const int n : {5, 6}) {
      const Call c{8, n, 8 - n, 8, n};
      Matrix x = Uniform(rng, c.m, maxA);
      for (int i = 0; i < c.m; ++i) x.e[i][maxA - 1] *= scale;
      if (scale == 1) x.e[2][maxA - 1] = Complex(0x1.1p-1030L, -0.75L);
      SCOPED_TRACE(Describe(c) + (scale == 1 ? ", a part near 2^-1030" : ", a column near 2^1100"));
      Guarded fast, plain;
      fast.Fill(x, c);
      plain.Fill(x, c);
      ClearFlags();
      ReferenceCsvd(plain.A(), c.m, c.n, c.p, c.nu, c.nv, plain.S(), plain.U(), plain.V());
      const unsigned want = StatusFlags() & kPairFlags;
      ClearFlags();
      CSVD(fast.A(), c.m, c.n, c.p, c.nu, c.nv, fast.S(), fast.U(), fast.V());
      const unsigned got = StatusFlags() & kPairFlags;
      ClearFlags();
      EXPECT_EQ(want, 0u);
      EXPECT_EQ(got, want);
    }
}
#endif

}  // namespace
}  // namespace csvd_test
