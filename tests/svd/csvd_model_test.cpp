// CSVD computes the numeric model bit for bit, speed work included: CSVD against the model
// written out plainly and apart from it (csvd_reference.cpp, which shares no code with the
// routine), on every shape and option, at ordinary and extreme scales, on inputs with exact
// zeros and on the special matrices that take the rarely used paths.
#include <cmath>
#include <limits>
#include <memory>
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

// f(c) for every call from m0 rows and n0 columns up, with nu in {0, n, m}, nv in {0, n} and
// p in {0, maxA - n}.
template <class F>
void ForEachCall(int m0, int n0, const F& f) {
  for (int m = m0; m <= maxA; ++m)
    for (int n = n0; n <= m; ++n)
      for (const int nu : {0, n, m})
        for (const int nv : {0, n})
          for (const int p : {0, maxA - n}) f(Call{m, n, p, nu, nv});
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
  ForEachCall(1, 1, [&](const Call& c) {
    for (const Kind k : kKinds) {
      Matrix x = Build(k, rng, c.m, c.n);
      const Matrix e = Uniform(rng, c.m, maxA);
      for (int i = 0; i < c.m; ++i)
        for (int j = c.n; j < c.n + c.p; ++j) x.e[i][j] = e.e[i][j];
      Compare(x, c, Name(k));
      Compare(Scaled(x, -70), c, std::string(Name(k)) + " x 2^-70");
      Compare(Scaled(x, 90), c, std::string(Name(k)) + " x 2^90");
    }
    Compare(Integers(rng, c.m, c.n + c.p), c, "small integers");
  });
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
  ForEachCall(2, 1, [&](const Call& c) {
    const int m = c.m, n = c.n;
    Matrix x = Uniform(rng, m, n + c.p);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) x.e[i][j] = Complex(i == j ? std::ldexp(1.0L, -i) : 0, 0);
    for (int j = n; j < n + c.p; ++j) x.e[1][j] = Complex(0, 0);
    x.e[1][0] = Complex(tiny, 0);
    if (n >= 2) x.e[0][1] = Complex(1e-8L, 0);
    if (n >= 3) x.e[0][2] = Complex(0, -tiny);
    Compare(x, c, "tiny elements in column 0 and row 0");
  });
}

// A single column takes a path of its own past the bidiagonalization: its one value needs no
// sweep, sign correction or sort. Columns that reach each case of its reflection: none (zero,
// or a squared norm at or below the tolerance 1.5e-31 on a nonzero column), a zero pivot, a
// pivot alone, a pivot of each sign beside the rest; every row count and option.
TEST(CsvdModel, OneColumn) {
  Rng rng(20261224);
  const struct {
    const char* what;
    ext pivot, rest;  // a[0][0] = (pivot, -pivot / 2), rows below (rest, rest / 3)
  } cases[] = {
      {"zero", 0, 0},         {"below the tolerance", 1e-16L, 1e-16L}, {"zero pivot", 0, 0.75L},
      {"pivot alone", -3, 0}, {"positive pivot", 0.5L, -0.25L},        {"negative pivot", -2, 1},
  };
  for (const auto& k : cases)
    for (int m = 1; m <= maxA; ++m)
      for (const int nu : {0, 1, m})
        for (const int nv : {0, 1})
          for (const int p : {0, maxA - 1}) {
            Matrix x = Uniform(rng, m, maxA);
            x.e[0][0] = Complex(k.pivot, -k.pivot / 2);
            for (int i = 1; i < m; ++i) x.e[i][0] = Complex(k.rest, k.rest / 3);
            Compare(x, Call{m, 1, p, nu, nv}, k.what);
          }
}

// Columns j0..j1-1 of x times 2^e.
void TimesPowerOfTwo(Matrix& x, int j0, int j1, int e) {
  for (auto& row : x.e)
    for (int j = j0; j < j1; ++j)
      row[j] = Complex(std::scalbn(row[j].real(), e), std::scalbn(row[j].imag(), e));
}

// The leading n-by-n block of x zero but for the bidiagonal s = (x0, y, w), t = (0, g, h) in its
// first three columns (left as it is when n < 3).
void Bidiagonal(Matrix& x, int m, int n, ext x0, ext y, ext w, ext g, ext h) {
  if (n < 3) return;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) x.e[i][j] = Complex(0, 0);
  x.e[0][0] = Complex(x0, 0);
  x.e[0][1] = Complex(g, 0);
  x.e[1][1] = Complex(y, 0);
  x.e[1][2] = Complex(h, 0);
  x.e[2][2] = Complex(w, 0);
}

constexpr ext kSubnormalAsFloat = 0x1.4cp-140L;  // 1.3 * 2^-140: a float keeps 9 of its bits

// Inputs that take the rarely used paths around the stages' arithmetic, each on every shape and
// option it fits: an exactly singular block, whose sweep meets a rotation of length 0; a
// bidiagonal whose first diagonal value, or whose value chased by a cancellation, is exactly the
// negligibility threshold; pivots
// whose modulus lies in float's subnormal range, in a column step and in a row step; NaN and
// infinite entries; singular values beyond float's range either way; extra columns near either
// end of the extended range beside a matrix that is scaled the other way.
TEST(CsvdModel, RarePaths) {
  Rng rng(20261226);
  using Make = void (*)(Matrix&, int m, int n, int p);
  const struct {
    const char* what;
    Make make;
  } cases[] = {
      {"exactly singular block",
       [](Matrix& x, int m, int n, int) {
         for (int i = 0; i < m; ++i)
           for (int j = 0; j < n; ++j) x.e[i][j] = Complex(0, 0);
         x.e[1][0] = Complex(-1, 0);
         x.e[1][1] = Complex(2, 0);
       }},
      {"diagonal value equal to the threshold",
       [](Matrix& x, int m, int n, int) {
         for (int i = 0; i < m; ++i)
           for (int j = 0; j < n; ++j) x.e[i][j] = Complex(0, 0);
         x.e[0][0] = Complex(ext(1.5e-7f) * 2, 0);  // eta times the largest b[k] + c[k], 2
         x.e[0][1] = Complex(1, 0);
         x.e[1][1] = Complex(1, 0);
       }},
      {"chased value equal to the threshold",
       [](Matrix& x, int m, int n, int) {
         // The bidiagonal is s = (0, 4, 1), t = (0, 3, c), and eps = eta * 7. The cancellation's
         // first rotation has sn = -3/5, and the value it moves next, sn * c, rounds to -eps.
         if (n < 3) return;
         for (int i = 0; i < m; ++i)
           for (int j = 0; j < n; ++j) x.e[i][j] = Complex(0, 0);
         x.e[0][1] = Complex(3, 0);
         x.e[1][1] = Complex(4, 0);
         x.e[1][2] = Complex(0x1.d5c316p-20L, 0);
         x.e[2][2] = Complex(1, 0);
       }},
      // Upper bidiagonal blocks that Householder steps leave as they are, s = (x, y, w) and
      // t = (0, g, h): the shift's quotients, computed in double first, fall back to the
      // extended expressions where the double value cannot tell the float (first: the exact
      // quotient 1.75 + 2^-11 + 2^-24 is a tie; second: an exact zero, and a sum that cancels
      // to its last bits).
      {"shift on a tie",
       [](Matrix& x, int m, int n, int) { Bidiagonal(x, m, n, 1, 1, 0, 1 + 0x1p-12L, 0.5L); }},
      {"shift of zero",
       [](Matrix& x, int m, int n, int) { Bidiagonal(x, m, n, 1, 1, 1, 1, 0.5L); }},
      {"shift from a cancelling sum",
       [](Matrix& x, int m, int n, int) { Bidiagonal(x, m, n, 0x1.26c15ap+1L, 1, 2, 1, 1); }},
      {"subnormal column pivot",
       [](Matrix& x, int, int, int) {
         x.e[0][0] = Complex(kSubnormalAsFloat, -kSubnormalAsFloat / 2);
       }},
      {"subnormal row pivot",
       [](Matrix& x, int m, int, int) {
         for (int i = 0; i < m; ++i) x.e[i][0] = Complex(i == 0 ? 1 : 0, 0);
         x.e[0][1] = Complex(kSubnormalAsFloat, kSubnormalAsFloat / 3);
       }},
      {"NaN in A",
       [](Matrix& x, int m, int n, int) {
         x.e[m - 1][n - 1] = Complex(0, std::numeric_limits<ext>::quiet_NaN());
       }},
      {"infinity in the last column",
       [](Matrix& x, int, int n, int p) {
         x.e[0][n + p - 1] = Complex(std::numeric_limits<ext>::infinity(), 0);
       }},
      {"values below float's range",
       [](Matrix& x, int, int n, int) { TimesPowerOfTwo(x, 0, n, -140); }},
      {"values beyond float's range",
       [](Matrix& x, int, int n, int) { TimesPowerOfTwo(x, 0, n, 130); }},
      {"E near the top, A small",
       [](Matrix& x, int, int n, int p) {
         TimesPowerOfTwo(x, 0, n, -100);
         TimesPowerOfTwo(x, n, n + p, 16300);
       }},
      {"E near the bottom, A large",
       [](Matrix& x, int, int n, int p) {
         TimesPowerOfTwo(x, 0, n, 100);
         TimesPowerOfTwo(x, n, n + p, -16300);
       }},
  };
  for (const auto& k : cases)
    ForEachCall(2, 2, [&](const Call& c) {
      Matrix x = Uniform(rng, c.m, c.n + c.p);
      k.make(x, c.m, c.n, c.p);
      Compare(x, c, k.what);
    });
}

}  // namespace
}  // namespace csvd_test

namespace csvd_test {
namespace {

// Matrices with more rows than maxA: the routine runs the passes of a reflection over a long
// column in an order of its own (every sum of a reflection before any update, two columns a
// pass), the plain model one column at a time. Every shape with an odd and an even number of
// columns per pass, with and without U (the first reflection on U takes its short path while
// U is fresh), V and extra columns, on random, small-integer (exact zeros: skipped reflections,
// zero pivots) and scaled entries.
TEST(CsvdModel, TallMatricesSameBitsAsThePlainModel) {
  Rng rng(20261226);
  const struct {
    int m, n;
  } shapes[] = {{9, 1}, {9, 8}, {12, 3}, {17, 2}, {33, 5}, {64, 7}, {100, 4}};
  for (const auto& sh : shapes)
    for (const int nu : {0, sh.n, maxA})
      for (const int nv : {0, sh.n})
        for (const int p : {0, maxA - sh.n})
          for (int input = 0; input < 3; ++input) {
            const int m = sh.m, n = sh.n, np = n + p;
            SCOPED_TRACE(testing::Message() << m << "x" << n << " p=" << p << " nu=" << nu
                                            << " nv=" << nv << " input " << input);
            const std::unique_ptr<Complex[][maxA]> cells(new Complex[4 * std::size_t(m)][maxA]);
            Complex(*const a)[maxA] = cells.get();  // CSVD's a and u, the model's ra and ru
            Complex(*const ra)[maxA] = a + m;
            Complex(*const u)[maxA] = a + 2 * m;
            Complex(*const ru)[maxA] = a + 3 * m;
            Complex v[maxA][maxA], rv[maxA][maxA];
            float s[maxA], rs[maxA];
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < maxA; ++j) {
                const auto pick = [&] { return ext(static_cast<int>(rng.Unit() * 5) - 2); };
                Complex x = input == 1 ? Complex(pick(), rng.Unit() < 0.5 ? 0 : pick())
                                       : Complex(rng.Signed(), rng.Signed());
                if (input == 2) x *= ext(0x1p-70L);
                a[i][j] = ra[i][j] = j < np ? x : Complex(-3, -3);
                u[i][j] = ru[i][j] = Complex(-5, -5);
              }
            for (int i = 0; i < maxA; ++i) {
              s[i] = rs[i] = -7;
              for (int j = 0; j < maxA; ++j) v[i][j] = rv[i][j] = Complex(-9, -9);
            }
            const bool ok = CSVD(a, m, n, p, nu, nv, s, u, v);
            const bool ref = ReferenceCsvd(ra, m, n, p, nu, nv, rs, ru, rv);
            ASSERT_EQ(ok, ref);
            for (int k = 0; k < maxA; ++k) ASSERT_TRUE(SameBits(s[k], rs[k])) << "s" << k;
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < maxA; ++j) {
                ASSERT_TRUE(SameBits(a[i][j], ra[i][j])) << "a " << i << "," << j;
                ASSERT_TRUE(SameBits(u[i][j], ru[i][j])) << "u " << i << "," << j;
              }
            for (int i = 0; i < maxA; ++i)
              for (int j = 0; j < maxA; ++j)
                ASSERT_TRUE(SameBits(v[i][j], rv[i][j])) << "v " << i << "," << j;
          }
}

}  // namespace
}  // namespace csvd_test
