// The real element of the routine itself, against the complex element and the plain model: the
// two branches the real forms take (results that settle on real values, and results that do
// not), and the claim they rest on, that every value of the real element equals the complex
// element's real part as a number. Compiled for the routine's own extended type, the software
// one included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "csvd_testing.h"
#include "svd/csvd_internal.h"
#include "svd/model_environment.h"

namespace csvd_test {

bool ReferenceCsvd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                   Complex u[][maxA], Complex v[][maxA]);

namespace {

// T's full significand in [-1, 1) from raw generator bits.
template <class T>
T Dyadic(std::uint64_t bits) {
  // At most the generator's 64 bits, where T has more digits (a binary128 long double).
  constexpr int digits = std::min(std::numeric_limits<T>::digits, 64);
  // bits' top digits as a multiple of 2^(1 - digits) in [0, 2), less 1: exact in T.
  return std::ldexp(static_cast<T>(bits >> (64 - digits)), 1 - digits) - T(1);
}

// f(m, n, p, nu, nv) for every call up to maxA rows, with nu in {0, n, m}, nv in {0, n} and
// p in {0, maxA - n}.
template <class F>
void ForEachCall(const F& f) {
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (const int nu : {0, n, m})
        for (const int nv : {0, n})
          for (const int p : {0, maxA - n}) f(m, n, p, nu, nv);
}

// Settled over single values among ones: only a zero of either sign and a value that is not
// finite keep a region from settling; the smallest subnormal, the smallest normal value and the
// extremes of the range settle. The value sits in column 1 of row 2; regions without it settle.
TEST(CsvdReal, SettledRejectsZerosAndNonFiniteValuesOnly) {
  namespace ci = csvd_internal;
  using std::scalbn;
  const ci::ext one = ci::kExtOne;
  const struct {
    const char* name;
    ci::ext x;
    bool settles;
  } cases[] = {{"+0", ci::kExtZero, false},
               {"-0", -ci::kExtZero, false},
               {"smallest subnormal", scalbn(one, -16445), true},
               {"-smallest subnormal", -scalbn(one, -16445), true},
               {"smallest normal", scalbn(one, -16382), true},
               {"1", one, true},
               {"-2^16383", -scalbn(one, 16383), true},
               {"+inf", scalbn(one, 20000), false},
               {"-inf", -scalbn(one, 20000), false},
               {"NaN", scalbn(one, 20000) - scalbn(one, 20000), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ci::ext x[maxA][maxA];
    for (auto& row : x)
      for (ci::ext& e : row) e = one;
    x[2][1] = c.x;
    EXPECT_EQ(ci::Settled(x, 3, 0, 2), c.settles);
    EXPECT_EQ(ci::Settled(x, maxA, 1, 2), c.settles);
    EXPECT_TRUE(ci::Settled(x, 2, 0, maxA));  // rows 0 and 1 only
    EXPECT_TRUE(ci::Settled(x, maxA, 2, maxA));
    EXPECT_TRUE(ci::Settled(x, 0, 0, maxA));  // empty
  }
}

// The routine on each element directly: a random matrix settles on real values with the complex
// element's real parts, and a diagonal one (whose factors hold zeros) does not settle. Both are
// the branches the real forms take.
TEST(CsvdReal, TheRealElementSettlesOnlyWithoutZeros) {
  namespace ci = csvd_internal;
  std::mt19937_64 rng(0x5E771EDULL);
  for (const bool diagonal : {false, true}) {
    SCOPED_TRACE(diagonal ? "diagonal" : "random");
    const int m = 6, n = 4;
    ci::ext ar[maxA][maxA] = {}, ur[maxA][maxA], vr[maxA][maxA];
    ci::Complex ac[maxA][maxA], uc[maxA][maxA], vc[maxA][maxA];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        const long double x = diagonal && i != j ? 0.0L : Dyadic<long double>(rng());
        ar[i][j] = ci::ext(x);
        ac[i][j] = ci::Complex(ci::ext(x), ci::kExtZero);
      }
    float sr[maxA], sc[maxA];
    bool okr, okc;
    {
      const ci::ModelEnvironment env;
      okr = ci::Decompose(ar, m, n, 0, m, n, sr, ur, vr);
      okc = ci::Decompose(ac, m, n, 0, m, n, sc, uc, vc);
    }
    ASSERT_TRUE(okr && okc);
    const bool settled = ci::Settled(ur, m, 0, m) && ci::Settled(vr, n, 0, n);
    EXPECT_EQ(settled, !diagonal);
    for (int k = 0; k < n; ++k) EXPECT_TRUE(SameBits(sr[k], sc[k]));
    if (!settled) continue;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        EXPECT_TRUE(
            SameBits(static_cast<long double>(ur[i][j]), static_cast<long double>(uc[i][j].real())))
            << i << " " << j;
        EXPECT_TRUE(uc[i][j].imag() == ci::kExtZero);
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_TRUE(SameBits(static_cast<long double>(vr[i][j]),
                             static_cast<long double>(vc[i][j].real())));
  }
}

// A matrix of two diagonal blocks (rows and columns below b apart from the others) never settles
// where U or V is formed: the real forms send it to complex values without the real run. Every
// shape and split up to maxA rows, with the second block as large as the first or so small that
// its reflections are skipped.
TEST(CsvdReal, TheRealElementNeverSettlesTwoDiagonalBlocks) {
  namespace ci = csvd_internal;
  std::mt19937_64 rng(0xB10C5ULL);
  for (int m = 2; m <= maxA; ++m)
    for (int n = 2; n <= m; ++n)
      for (int b = 1; b < n; ++b)
        for (const int scale : {0, -70})
          for (const auto& job : {std::pair<int, int>{n, n}, {m, n}, {m, 0}, {n, 0}, {0, n}}) {
            SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n) + " b " + std::to_string(b) +
                         " scale " + std::to_string(scale) + " nu " + std::to_string(job.first) +
                         " nv " + std::to_string(job.second));
            ci::ext a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j) {
                const long double x = std::ldexp(Dyadic<long double>(rng()), i < b ? 0 : scale);
                a[i][j] = ci::ext((i < b) == (j < b) ? x : 0.0L);
              }
            float s[maxA];
            bool ok;
            {
              const ci::ModelEnvironment env;
              ok = ci::Decompose(a, m, n, 0, job.first, job.second, s, u, v);
            }
            EXPECT_TRUE(ok);
            EXPECT_FALSE(ci::Settled(u, m, 0, job.first) && ci::Settled(v, n, 0, job.second));
          }
}

// The real element against the plain model on complex values with zero imaginary parts (+0, and
// -0 as a wide matrix's conjugate has them): every output and every reflection left in a equal
// as numbers to the model's real parts, the model's imaginary parts zeros, s and the result the
// same bits, and each group of outputs that is Settled the same bits. On random, scaled,
// small-integer (exact zeros and cancellations: results that do not settle) and zero-column
// entries, every shape with U, V and extra columns or without, tall ones too.
TEST(CsvdReal, TheRealElementIsTheModelsRealPart) {
  namespace ci = csvd_internal;
  Rng rng(20261227);
  const auto same_number = [](ci::ext x, const Complex& z) {
    const long double r = static_cast<long double>(x);
    return (r == z.real() || (std::isnan(r) && std::isnan(z.real()))) &&
           (z.imag() == 0 || std::isnan(z.imag()));
  };
  const auto check = [&](int m, int n, int p, int nu, int nv, int input, bool negative) {
    SCOPED_TRACE(testing::Message() << m << "x" << n << " p=" << p << " nu=" << nu << " nv=" << nv
                                    << " input " << input << (negative ? " -0" : " +0"));
    const int np = n + p;
    const std::unique_ptr<ci::ext[][maxA]> a_store(new ci::ext[std::size_t(m)][maxA]),
        u_store(new ci::ext[std::size_t(m)][maxA]);
    const std::unique_ptr<Complex[][maxA]> ra_store(new Complex[std::size_t(m)][maxA]),
        ru_store(new Complex[std::size_t(m)][maxA]);
    ci::ext(*const a)[maxA] = a_store.get();
    ci::ext(*const u)[maxA] = u_store.get();
    Complex(*const ra)[maxA] = ra_store.get();
    Complex(*const ru)[maxA] = ru_store.get();
    ci::ext v[maxA][maxA];
    Complex rv[maxA][maxA];
    float s[maxA], rs[maxA];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < maxA; ++j) {
        long double x = rng.Signed();
        if (input == 1) x = static_cast<int>(rng.Unit() * 5) - 2;
        if (input == 2) x = std::scalbn(x, i % 2 == 0 ? -70 : 90);
        if (input == 3 && j == 1) x = 0;
        a[i][j] = ci::ext(x);
        ra[i][j] = Complex(x, negative && j < n ? -0.0L : 0.0L);
      }
    bool ok;
    {
      const ci::ModelEnvironment env;
      ok = ci::Decompose(a, m, n, p, nu, nv, s, u, v);
    }
    const bool ref = ReferenceCsvd(ra, m, n, p, nu, nv, rs, ru, rv);
    ASSERT_EQ(ok, ref);
    for (int k = 0; k < n; ++k) ASSERT_TRUE(SameBits(s[k], rs[k])) << "s" << k;
    const bool su = ci::Settled(u, m, 0, nu), sv = ci::Settled(v, n, 0, nv),
               se = ci::Settled(a, m, n, np);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < np; ++j) {
        ASSERT_TRUE(same_number(a[i][j], ra[i][j])) << "a " << i << "," << j;
        ASSERT_TRUE(j < n || !se || SameBits(static_cast<long double>(a[i][j]), ra[i][j].real()))
            << "a " << i << "," << j;
      }
      for (int j = 0; j < nu; ++j) {
        ASSERT_TRUE(same_number(u[i][j], ru[i][j])) << "u " << i << "," << j;
        ASSERT_TRUE(!su || SameBits(static_cast<long double>(u[i][j]), ru[i][j].real()))
            << "u " << i << "," << j;
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < nv; ++j) {
        ASSERT_TRUE(same_number(v[i][j], rv[i][j])) << "v " << i << "," << j;
        ASSERT_TRUE(!sv || SameBits(static_cast<long double>(v[i][j]), rv[i][j].real()))
            << "v " << i << "," << j;
      }
  };
  for (int input = 0; input < 4; ++input)
    for (const bool negative : {false, true}) {
      ForEachCall(
          [&](int m, int n, int p, int nu, int nv) { check(m, n, p, nu, nv, input, negative); });
      for (const auto& sh : {std::pair<int, int>{9, 1}, {12, 3}, {33, 5}, {20, 8}})
        for (const int nu : {0, sh.second, maxA})
          for (const int p : {0, maxA - sh.second})
            check(sh.first, sh.second, p, nu, sh.second, input, negative);
      if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace csvd_test
