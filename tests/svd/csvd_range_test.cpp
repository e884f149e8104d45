// Magnitudes far from 1 and non-finite entries. Matrices are scaled from 1e-24 to 1e24, full
// rank and rank-deficient, with known singular values; NaN and infinities in A or E must give
// NaN singular values, a false result and no other write.
#include <cmath>
#include <limits>
#include <string>

#include "csvd_testing.h"

namespace csvd_test {
namespace {

struct Scale {
  const char* name;
  ext factor;
};
inline void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }

// clang-format off
const Scale kScales[] = {
    {"Minus24", 1e-24L}, {"Minus20", 1e-20L},
    {"Minus16", 1e-16L},  // entries near tol's square root: every value 0 without scaling
    {"Minus12", 1e-12L},  // rank-deficient at these two: unscaled, a rotation's sum of squares
    {"Minus10", 1e-10L},  // underflows in single precision and U comes back far from unitary
    {"Minus8", 1e-8L},
    {"TwoMinus21", 0x1p-21L}, {"TwoMinus20", 0x1p-20L},  // either side of the lower scaling edge
    {"Minus6", 1e-6L}, {"Minus3", 1e-3L}, {"One", 1}, {"Plus3", 1e3L},
    {"TwoPlus20", 0x1p20L}, {"TwoPlus21", 0x1p21L},      // either side of the upper edge
    {"Plus8", 1e8L}, {"Plus12", 1e12L}, {"Plus16", 1e16L},
    {"Plus20", 1e20L},  // squares overflow single precision without scaling
    {"Plus24", 1e24L},
};
// clang-format on

class CsvdScaled : public ::testing::TestWithParam<Scale> {};

// X diag(sigma) Y^H times the scale, sigma known: full rank (1 down to 1/8) and rank n/2.
// The largest part of the unscaled matrix is brought to 1 first, so that the scale factor is
// also the largest part of A and the power-of-two rows sit exactly on the scaling edges.
TEST_P(CsvdScaled, KnownSingularValuesAtEveryMagnitude) {
  const ext scale = GetParam().factor;
  const struct {
    int m, n;
  } shapes[] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 5}, {6, 4}, {8, 5}, {8, 6}, {8, 8}};
  for (bool full_rank : {true, false})
    for (const auto& sh : shapes)
      for (std::uint64_t rep = 0; rep < 2; ++rep) {
        const int m = sh.m, n = sh.n;
        if (!full_rank && n == 1) continue;
        const std::uint64_t seed = 9000u + 100u * static_cast<std::uint64_t>(8 * m + n) + rep;
        const int p = 2 * n <= maxA ? n : maxA - n;  // E = A where it fits, else random
        const Call c{m, n, p, m, n};
        SCOPED_TRACE(std::string(GetParam().name) +
                     (full_rank ? " full rank " : " rank-deficient ") + Describe(c) +
                     " seed=" + std::to_string(seed));
        ext sigma[maxA];
        for (int k = 0; k < n; ++k)
          sigma[k] = full_rank ? 1 - ext(0.875L) * k / std::max(n - 1, 1)
                               : (k < (n + 1) / 2 ? std::ldexp(ext(1), -k) : 0);
        Rng rng(seed);
        Matrix a0 = WithSingularValues(rng, m, n, sigma);
        ext largest = 0;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n; ++j)
            largest = std::max({largest, std::abs(a0.e[i][j].real()), std::abs(a0.e[i][j].imag())});
        const ext factor = scale / largest;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n + p; ++j)
            a0.e[i][j] =
                j < n ? a0.e[i][j] * factor : (p == n ? a0.e[i][j - n] : rng.Entry() * scale);
        for (int k = 0; k < n; ++k) sigma[k] *= factor;

        Guarded g;
        EXPECT_TRUE(g.Run(a0, c));
        EXPECT_TRUE(Decomposes(a0, g, c));
        EXPECT_LT(ValuesRatio(g.S(), sigma, m, n), kThresh)
            << "s[0] " << g.S()[0] << " s[n-1] " << g.S()[n - 1] << " sigma[0] "
            << static_cast<double>(sigma[0]);
        EXPECT_TRUE(Untouched(g, c));
        if (HasFailure()) return;
      }
}

INSTANTIATE_TEST_SUITE_P(Magnitudes, CsvdScaled, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<Scale>& tc) {
                           return std::string(tc.param.name);
                         });

// Inside the unscaled range a small block beside a large entry still makes rotations whose
// sum of squares is subnormal in single precision (h = sn g with a tiny sn): rounded before the
// root it gives a zero length and 0/0. These bidiagonals at 2^-20 were found by a seeded search;
// the first three turn into NaN that way, the last into a wrong decomposition.
TEST(CsvdTinyRotations, LengthsBelowTheFloatRangeStayAccurate) {
  // clang-format off
  const struct { const char* name; float d[3], e[2]; } cases[] = {
      {"ZeroLengthA",  {0x1p-20f, 0x1.08dd34p-40f, 0x1.c7e972p-50f}, {0x1.2b8916p-39f, 0x1.8ee006p-38f}},
      {"ZeroLengthB",  {0x1p-20f, 0x1.f25c9ep-42f, 0x1.f62bc6p-54f}, {0x1.a4b76p-35f,  0x1.92591cp-42f}},
      {"ZeroLengthC",  {0x1p-20f, 0x1.973042p-41f, 0x1.35ab86p-38f}, {0x1.de19e8p-42f, 0x1.208126p-35f}},
      {"LostValue",    {0x1p-20f, 0x1.390848p-39f, 0x1.88e478p-60f}, {0x1.a898c2p-32f, 0x1.7a3fbcp-21f}},
  };
  // clang-format on
  for (const auto& b : cases)
    for (int m : {3, 5}) {
      const Call c{m, 3, 2, m, 3};
      SCOPED_TRACE(std::string(b.name) + " " + Describe(c));
      Rng rng(6);
      Matrix a0 = Uniform(rng, m, 5);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < 3; ++j) a0.e[i][j] = 0;
      for (int k = 0; k < 3; ++k) {
        a0.e[k][k] = b.d[k];
        if (k < 2) a0.e[k][k + 1] = b.e[k];
      }
      Guarded g;
      EXPECT_TRUE(g.Run(a0, c));
      EXPECT_TRUE(Decomposes(a0, g, c));
      EXPECT_TRUE(Untouched(g, c));
    }
}

// A NaN or infinite part anywhere in A or E: false, s[0..n-1] NaN, and no other cell written.
struct Bad {
  const char* name;
  int m, n, p, row, col;  // col >= n puts the value into E
  bool imag;
  ext value;
};

TEST(CsvdNonFinite, EntriesGiveNanValuesAndNoOtherWrite) {
  constexpr ext kNan = std::numeric_limits<ext>::quiet_NaN();
  constexpr ext kInf = std::numeric_limits<ext>::infinity();
  // clang-format off
  const Bad bad[] = {
      {"NanRealInA",      5, 4, 3, 0, 0, false, kNan},
      {"NanImagInA",      5, 4, 3, 4, 3, true,  kNan},
      {"PlusInfInA",      5, 4, 3, 2, 1, false, kInf},
      {"MinusInfImagInA", 5, 4, 3, 3, 0, true,  -kInf},
      {"NanInE",          5, 4, 3, 1, 5, false, kNan},
      {"InfImagInLastE",  5, 4, 3, 4, 6, true,  kInf},
      {"NanIn8x8",        8, 8, 0, 7, 7, false, kNan},
      {"InfIn1x1",        1, 1, 0, 0, 0, false, kInf},
      {"NanBesideZeros",  4, 4, 0, 3, 3, true,  kNan},  // the rest of A is zero
  };
  // clang-format on
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    Rng rng(31);
    Matrix a0 = std::string(b.name) == "NanBesideZeros" ? Matrix{} : Uniform(rng, b.m, b.n + b.p);
    Complex& x = a0.e[b.row][b.col];
    x = b.imag ? Complex(x.real(), b.value) : Complex(b.value, x.imag());
    for (int nu : {0, b.m})
      for (int nv : {0, b.n}) {
        const Call c{b.m, b.n, b.p, nu, nv};
        SCOPED_TRACE(Describe(c));
        Guarded g;
        g.Fill(a0, c, /*finite_inside=*/true);
        EXPECT_FALSE(CSVD(g.A(), c.m, c.n, c.p, c.nu, c.nv, g.S(), g.U(), g.V()));
        for (int k = 0; k < c.n; ++k) EXPECT_TRUE(std::isnan(g.S()[k])) << "s[" << k << "]";
        EXPECT_TRUE(Untouched(g, {c.m, c.n, c.p, 0, 0}));  // all of u and v, s past n-1
        for (int i = 0; i < c.m; ++i)
          for (int j = 0; j < c.n + c.p; ++j)
            EXPECT_TRUE(SameBits(g.A()[i][j], a0.e[i][j])) << "a[" << i << "][" << j << "]";
      }
  }
}

// Only A and E are examined: a NaN just outside them, in the caller's own cells, changes nothing.
TEST(CsvdNonFinite, NanOutsideTheMatrixIsNotRead) {
  const Call c{5, 4, 2, 5, 4};
  Rng rng(32);
  const Matrix a0 = Uniform(rng, c.m, c.n + c.p);
  Guarded g;
  g.Fill(a0, c);
  const ext nan = std::numeric_limits<ext>::quiet_NaN();
  g.A()[c.m][0] = g.A()[0][c.n + c.p] = g.A()[-1][maxA - 1] = Complex(nan, nan);
  EXPECT_TRUE(CSVD(g.A(), c.m, c.n, c.p, c.nu, c.nv, g.S(), g.U(), g.V()));
  EXPECT_TRUE(Decomposes(a0, g, c));
}

// E only goes through linear maps, so U^H (2^k E) is 2^k U^H E to the bit. With A far from 1,
// E at either end of the extended range must still come back as the image of an ordinary E.
TEST(CsvdExtraColumns, AtTheEndsOfTheRangeTheyScaleExactly) {
  const struct {
    const char* name;
    int a_exp, e_exp;  // A and E scaled by 2^a_exp and 2^e_exp
  } rows[] = {{"TinyABesideHugeE", -100, 16300},
              {"HugeABesideTinyE", 100, -16340},
              {"UnitABesideHugeE", 0, 16300},
              {"UnitABesideTopE", 0, 16383},
              {"UnitABesideBottomE", 0, -16300}};
  const Call c{5, 3, 3, 5, 3};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rng rng(77);
    const Matrix base = Uniform(rng, c.m, c.n + c.p);
    Matrix plain = base, extreme = base;
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n + c.p; ++j) {
        const int k = j < c.n ? row.a_exp : 0;
        plain.e[i][j] =
            Complex(std::scalbn(base.e[i][j].real(), k), std::scalbn(base.e[i][j].imag(), k));
        const int x = j < c.n ? row.a_exp : row.e_exp;
        extreme.e[i][j] =
            Complex(std::scalbn(base.e[i][j].real(), x), std::scalbn(base.e[i][j].imag(), x));
      }
    Guarded gp, gx;
    gp.Fill(plain, c);
    gx.Fill(extreme, c);
    ASSERT_TRUE(CSVD(gp.A(), c.m, c.n, c.p, c.nu, c.nv, gp.S(), gp.U(), gp.V()));
    EXPECT_TRUE(CSVD(gx.A(), c.m, c.n, c.p, c.nu, c.nv, gx.S(), gx.U(), gx.V()));
    for (int k = 0; k < c.n; ++k) EXPECT_TRUE(SameBits(gp.S()[k], gx.S()[k])) << "s[" << k << "]";
    for (int i = 0; i < c.m; ++i)
      for (int j = c.n; j < c.n + c.p; ++j) {
        const Complex want(std::scalbn(gp.A()[i][j].real(), row.e_exp),
                           std::scalbn(gp.A()[i][j].imag(), row.e_exp));
        EXPECT_TRUE(SameBits(gx.A()[i][j], want))
            << "a[" << i << "][" << j << "] " << Hex(gx.A()[i][j]) << " want " << Hex(want);
      }
  }
}

// The extra columns are independent right-hand sides. Beside A near 1, a column at 2^16300 and
// one at 2^-16300 must each come back as it does alone, and as the image of the unscaled column
// scaled by its power of two; one power of two for both would flush the small one to zero.
TEST(CsvdExtraColumns, EachTakesItsOwnPowerOfTwo) {
  const int m = 5, n = 3, exps[] = {16300, -16300};
  Rng rng(78);
  const Matrix base = Uniform(rng, m, n + 2);
  Matrix pair = base;
  for (int i = 0; i < m; ++i)
    for (int q = 0; q < 2; ++q) {
      const Complex z = base.e[i][n + q];
      pair.e[i][n + q] = Complex(std::scalbn(z.real(), exps[q]), std::scalbn(z.imag(), exps[q]));
    }
  Guarded gp;
  gp.Fill(pair, {m, n, 2, m, n});
  EXPECT_TRUE(CSVD(gp.A(), m, n, 2, m, n, gp.S(), gp.U(), gp.V()));
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE("column at 2^" + std::to_string(exps[q]));
    Matrix alone = pair, plain = base;  // the column by itself, extreme and unscaled
    for (int i = 0; i < m; ++i) {
      alone.e[i][n] = pair.e[i][n + q];
      plain.e[i][n] = base.e[i][n + q];
    }
    Guarded ga, gu;
    ga.Fill(alone, {m, n, 1, m, n});
    gu.Fill(plain, {m, n, 1, m, n});
    EXPECT_TRUE(CSVD(ga.A(), m, n, 1, m, n, ga.S(), ga.U(), ga.V()));
    ASSERT_TRUE(CSVD(gu.A(), m, n, 1, m, n, gu.S(), gu.U(), gu.V()));
    for (int i = 0; i < m; ++i) {
      const Complex got = gp.A()[i][n + q], want = gu.A()[i][n];
      const Complex image(std::scalbn(want.real(), exps[q]), std::scalbn(want.imag(), exps[q]));
      EXPECT_TRUE(SameBits(got, image))
          << "a[" << i << "][" << n + q << "] " << Hex(got) << " want " << Hex(image);
      EXPECT_TRUE(SameBits(got, ga.A()[i][n])) << "alone: " << Hex(ga.A()[i][n]);
    }
  }
}

// A long double part with more than 64 significant bits (binary128) enters as the extended value
// it rounds to, to nearest with ties to even: the call gives every output bit of the call on that
// value, and not those of the call on the other neighbour, so each row can tell the two apart.
// Just above the largest extended value lies the tie that rounds to infinity: NaN values and no
// other write, as for an infinite entry. The part is a[0][0]'s real part; the other entries are
// small integers times the row's power of two, exact in both formats.
TEST(CsvdEntries, WiderPartsRoundToExtendedValuesOnEntry) {
#if LDBL_MANT_DIG == 64
  GTEST_SKIP() << "long double is the x87 format: every entry is an extended value already";
#else
  constexpr ext kInf = std::numeric_limits<ext>::infinity();
  // clang-format off
  const struct {
    const char* name;
    ext part, rounded, other;  // the entry, its nearest extended value, the other neighbour
    int scale;                 // of the other entries
  } rows[] = {
      {"TieToEvenBelow", 0x1.0000000000000001p0L, 1, 0x1.0000000000000002p0L, 0},
      {"TieToEvenAbove", -0x1.0000000000000003p0L, -0x1.0000000000000004p0L,
       -0x1.0000000000000002p0L, 0},
      {"AboveATie", 0x1.00000000000000010000001p0L, 0x1.0000000000000002p0L, 1, 0},
      {"BelowATie", 0x1.0000000000000000ffffffp-3L, 0x1p-3L, 0x1.0000000000000002p-3L, 0},
      {"SubnormalTie", 0x1.8p-16445L, 0x1p-16444L, 0x1p-16445L, -16445},
      {"BelowTheTopTie", 0x1.fffffffffffffffefp16383L, 0x1.fffffffffffffffep16383L, kInf, 16381},
      {"TopTieIsInfinite", 0x1.ffffffffffffffffp16383L, kInf, 0x1.fffffffffffffffep16383L, 16381},
  };
  // clang-format on
  const Call c{3, 2, 1, 3, 2};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix x;
    const int ints[3][3][2] = {
        {{0, 1}, {2, -1}, {1, 1}}, {{-1, 2}, {1, 0}, {0, -2}}, {{2, 2}, {-2, 1}, {1, -1}}};
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n + c.p; ++j)
        x.e[i][j] = Complex(std::ldexp(ext(ints[i][j][0]), row.scale),
                            std::ldexp(ext(ints[i][j][1]), row.scale));
    const auto run = [&](ext part, Guarded& g) {
      Matrix y = x;
      y.e[0][0].real(part);
      g.Fill(y, c, /*finite_inside=*/true);
      return CSVD(g.A(), c.m, c.n, c.p, c.nu, c.nv, g.S(), g.U(), g.V());
    };
    Guarded entry, rounded, other;
    const bool r = run(row.part, entry);
    EXPECT_EQ(r, run(row.rounded, rounded));
    run(row.other, other);
    // A call that writes s alone leaves each caller its own a[0][0].
    const bool infinite = std::isinf(row.rounded);
    const csvd_check::Writable own = {{infinite ? 1 : 0, infinite ? 1 : 0}, {0, 0}, {0, 0}, 0};
    EXPECT_EQ(csvd_check::FirstDifference(rounded, entry, own, false), "");
    EXPECT_NE(csvd_check::FirstDifference(other, entry, csvd_check::Nothing(), false), "");
    if (infinite) {
      EXPECT_FALSE(r);
      EXPECT_TRUE(std::isnan(entry.S()[0]));
      EXPECT_TRUE(SameBits(entry.A()[0][0].real(), row.part));
    }
  }
#endif
}

}  // namespace
}  // namespace csvd_test
