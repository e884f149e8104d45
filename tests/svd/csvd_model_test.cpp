// The routine's speed work keeps every bit: CSVD against the model written out plainly
// (csvd_reference.cpp), on every shape and option, at ordinary and extreme scales, on inputs
// with exact zeros and on the special matrices that take the rarely used paths.
#include <cmath>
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

}  // namespace
}  // namespace csvd_test
