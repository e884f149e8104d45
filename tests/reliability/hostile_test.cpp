// CSVD on arguments outside its limits and on hostile entries: it returns, writes nowhere but the
// regions it owns, and says false whenever what it hands back is not a decomposition of A.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <limits>
#include <random>
#include <string>

#include "tests/reliability/csvd_checks.h"

namespace {

using csvd_check::Args;
using csvd_check::ext;
using csvd_check::Frame;

constexpr ext kNaN = std::numeric_limits<ext>::quiet_NaN();
constexpr ext kInf = std::numeric_limits<ext>::infinity();
// The ends of the extended range, which the routine computes in: long double's own where that is
// the x87 format. A binary128 long double has a larger largest value and a smaller least
// subnormal, which would enter as infinity and zero.
constexpr ext kMax = 0x1.fffffffffffffffep16383L;
constexpr ext kMin = 0x1p-16382L;
constexpr ext kDenorm = 0x1p-16445L;
static_assert(LDBL_MANT_DIG != 64 || (kMax == LDBL_MAX && kMin == LDBL_MIN &&
                                      kDenorm == std::numeric_limits<ext>::denorm_min()),
              "the x87 format's own ends");

// ---------------------------------------------------------------------------------------------
// Arguments outside the limits: nothing is read or written, the result is false.

struct ArgCase {
  const char* name;
  Args g;
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class CsvdHostileArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CsvdHostileArgs, TouchNothingAndReturnFalse) {
  const Args g = GetParam().g;
  ASSERT_FALSE(csvd_check::WithinLimits(g)) << "table row is within the limits";
  Frame f;
  f.FillSentinels();
  // A plain matrix in every cell a routine ignoring the limits could reach.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<ext> part(-1, 1);
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) f.a()[i][j] = Complex(part(rng), part(rng));
  const Frame before = f;
  EXPECT_FALSE(f.Call(g));
  EXPECT_EQ(csvd_check::FirstStrayWrite(before, f, csvd_check::Nothing()), "");
}

// Each row breaks one limit; the other arguments are valid.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, CsvdHostileArgs, ::testing::Values(
    ArgCase{"NZero",            {3, 0, 0, 0, 0}},
    ArgCase{"NNegative",        {3, -1, 0, 0, 0}},
    ArgCase{"NMin",             {3, INT_MIN, 0, 0, 0}},
    ArgCase{"NAboveM",          {3, 4, 0, 3, 4}},
    ArgCase{"MZero",            {0, 1, 0, 0, 1}},
    ArgCase{"MNegative",        {-5, 1, 0, 0, 1}},
    ArgCase{"NuAboveMaxABelowM", {maxA + 1, 2, 0, maxA + 1, 2}},  // U's array holds maxA columns
    ArgCase{"MBeyondIntOffsets", {INT_MAX / maxA + 1, 1, 0, 0, 1}},  // offsets past INT_MAX
    ArgCase{"MMax",             {INT_MAX, 1, 0, 0, 1}},
    ArgCase{"NAboveMaxATall",   {12, maxA + 1, 0, 0, 0}},  // a longer side than maxA, not both
    ArgCase{"NuAboveMaxATall",  {12, 3, 0, maxA + 1, 3}},
    ArgCase{"NPlusPAboveMaxATall", {12, 3, maxA - 2, 0, 3}},
    ArgCase{"PNegative",        {5, 3, -1, 5, 3}},
    ArgCase{"PMin",             {5, 3, INT_MIN, 5, 3}},
    ArgCase{"NPlusPAboveMaxA",  {8, 4, 5, 8, 4}},
    ArgCase{"PMaxOverflowsNP",  {8, 1, INT_MAX, 8, 1}},   // n + p wraps in int
    ArgCase{"NuBelowN",         {5, 3, 0, 2, 3}},
    ArgCase{"NuAboveM",         {5, 3, 0, 6, 3}},
    ArgCase{"NuAboveMaxA",      {8, 8, 0, maxA + 1, 8}},
    ArgCase{"NuNegative",       {5, 3, 0, -1, 3}},
    ArgCase{"NuMin",            {5, 3, 0, INT_MIN, 3}},
    ArgCase{"NvBelowN",         {5, 3, 0, 5, 2}},
    ArgCase{"NvAboveN",         {5, 3, 0, 5, 4}},         // nv = m is right for nu, not nv
    ArgCase{"NvNegative",       {5, 3, 0, 5, -1}},
    ArgCase{"NvMax",            {5, 3, 0, 5, INT_MAX}}),
    [](const auto& tc) { return std::string(tc.param.name); });
// clang-format on

// ---------------------------------------------------------------------------------------------
// Hostile entries.

enum class Expect {
  kNonFinite,   // false; s[0..n-1] NaN; nothing else written
  kOutOfRange,  // false (largest singular value beyond float); nothing outside the regions
  kTrue,        // true, and the outputs are a decomposition of A
};

using Fill = void (*)(Complex a[][maxA], int m, int n, int np, std::mt19937_64& rng);

struct EntryCase {
  const char* name;
  int m, n, p;
  Fill fill;
  Expect expect;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Parts uniform in [-1, 1) times re (real) and im (imaginary), in rows r0..r1-1, columns c0..c1-1.
void Random(Complex a[][maxA], int r0, int r1, int c0, int c1, std::mt19937_64& rng, ext re,
            ext im) {
  std::uniform_real_distribution<ext> part(-1, 1);
  for (int i = r0; i < r1; ++i)
    for (int j = c0; j < c1; ++j) {
      const ext x = part(rng), y = part(rng);
      a[i][j] = Complex(x * re, y * im);
    }
}
void Constant(Complex a[][maxA], int m, int np, Complex x) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < np; ++j) a[i][j] = x;
}

class CsvdHostile : public ::testing::TestWithParam<EntryCase> {};

// Each row runs with every choice of nu and nv, since each changes which outputs are written.
TEST_P(CsvdHostile, ReturnsStaysInsideAndReportsHonestly) {
  const EntryCase& c = GetParam();
  const int np = c.n + c.p;
  const unsigned seed = 4321;
  SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
  const int nus[] = {c.m, c.n, 0};
  for (int pick = 0; pick < 3; ++pick)
    for (const int nv : {c.n, 0}) {
      const int nu = nus[pick];
      if (pick == 1 && c.n == c.m) continue;  // the same as nu = m
      const Args g{c.m, c.n, c.p, nu, nv};
      SCOPED_TRACE(::testing::Message()
                   << "m " << g.m << " n " << g.n << " p " << g.p << " nu " << nu << " nv " << nv);
      ASSERT_TRUE(csvd_check::WithinLimits(g));
      Frame f;
      f.FillSentinels();
      std::mt19937_64 rng(seed);
      c.fill(f.a(), c.m, c.n, np, rng);
      Complex a0[maxA][maxA];
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < np; ++j) a0[i][j] = f.a()[i][j];
      const Frame before = f;
      const bool ok = f.Call(g);

      switch (c.expect) {
        case Expect::kNonFinite:
          EXPECT_FALSE(ok);
          for (int k = 0; k < c.n; ++k) EXPECT_TRUE(std::isnan(f.s()[k])) << "s[" << k << "]";
          EXPECT_EQ(csvd_check::FirstStrayWrite(before, f, csvd_check::SOnly(g)), "");
          break;
        case Expect::kOutOfRange:
          EXPECT_FALSE(ok);
          EXPECT_EQ(csvd_check::FirstStrayWrite(before, f, csvd_check::WritesOf(g)), "");
          break;
        case Expect::kTrue:
          EXPECT_TRUE(ok);
          EXPECT_EQ(csvd_check::FirstStrayWrite(before, f, csvd_check::WritesOf(g)), "");
          if (ok) {
            EXPECT_EQ(csvd_check::CheckDecomposition(g, a0, f), "");
          }
          break;
      }
    }
}

// Rows whose name ends in a shape use that matrix in every cell; the others are random matrices
// with the named parts put in. Whether the largest singular value fits float follows from the
// entries: a constant c in every cell of an m-by-n block has the single value c * sqrt(m n).
// clang-format off
INSTANTIATE_TEST_SUITE_P(Entries, CsvdHostile, ::testing::Values(
    // Any NaN or infinity, wherever it sits in A or E.
    EntryCase{"NanRealInA", 5, 5, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[2][3].real(kNaN); }, Expect::kNonFinite},
    EntryCase{"NanImagInLastCellOfA", 8, 8, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[7][7].imag(-kNaN); }, Expect::kNonFinite},
    EntryCase{"PlusInfInFirstCell", 4, 2, 1, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[0][0].real(kInf); }, Expect::kNonFinite},
    EntryCase{"MinusInfImagInA", 6, 3, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[5][0].imag(-kInf); }, Expect::kNonFinite},
    EntryCase{"NanInLastCellOfE", 5, 3, 2, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[4][4].real(kNaN); }, Expect::kNonFinite},
    EntryCase{"InfInEOnly", 3, 1, 7, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); a[2][7].imag(kInf); }, Expect::kNonFinite},
    EntryCase{"NanInZeroMatrix", 4, 4, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, 0); a[1][2].imag(kNaN); }, Expect::kNonFinite},
    EntryCase{"InfNextToLdblMax", 3, 3, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, Complex(kMax, -kMax)); a[1][1].real(-kInf); }, Expect::kNonFinite},
    EntryCase{"NanOneByOne", 1, 1, 0, [](Complex a[][maxA], int, int, int, std::mt19937_64&) {
        a[0][0] = Complex(kNaN, 0); }, Expect::kNonFinite},
    EntryCase{"NanEverywhere8x4", 8, 4, 4, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, Complex(kNaN, kNaN)); }, Expect::kNonFinite},

    // Finite, but the largest singular value lies beyond float's normal range.
    EntryCase{"LdblMax4x4", 4, 4, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, Complex(kMax, kMax)); }, Expect::kOutOfRange},
    EntryCase{"Parts1e300", 5, 5, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e300L, 1e300L); }, Expect::kOutOfRange},
    EntryCase{"Parts1e4000", 6, 4, 2, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e4000L, 1e4000L); }, Expect::kOutOfRange},
    EntryCase{"Parts1em300", 5, 5, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e-300L, 1e-300L); }, Expect::kOutOfRange},
    EntryCase{"Parts1em4000", 4, 3, 1, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e-4000L, 1e-4000L); }, Expect::kOutOfRange},
    EntryCase{"DenormMin3x3", 3, 3, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, Complex(kDenorm, -kDenorm)); }, Expect::kOutOfRange},
    EntryCase{"LdblMin5x2", 5, 2, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, Complex(-kMin, kMin)); }, Expect::kOutOfRange},
    EntryCase{"DenormMinInZeroMatrix", 4, 4, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, 0); a[3][1].imag(kDenorm); }, Expect::kOutOfRange},
    EntryCase{"Real1e38In8x8", 8, 8, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, 1e38L); }, Expect::kOutOfRange},      // s0 = 8e38 > FLT_MAX
    EntryCase{"Real1em40In2x2", 2, 2, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, 1e-40L); }, Expect::kOutOfRange},     // s0 = 2e-40, subnormal
    EntryCase{"HugeRealTinyImagBeyondFloat", 5, 3, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e300L, 1e-300L); }, Expect::kOutOfRange},
    EntryCase{"LdblMaxBesideDenormMin", 6, 6, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, kDenorm, kDenorm); a[0][5] = Complex(kMax, -kMax); }, Expect::kOutOfRange},

    // Finite and in range: the answer must be a decomposition.
    EntryCase{"FloatSubnormalPivot", 2, 1, 0, [](Complex a[][maxA], int, int, int, std::mt19937_64&) {
        a[0][0] = Complex(0x1p-149L, 0x1p-149L); a[1][0] = 1; }, Expect::kTrue},  // |pivot| rounds to float's least value
    EntryCase{"ExactCancellationInSweep", 2, 2, 0, [](Complex a[][maxA], int, int, int, std::mt19937_64&) {
        a[0][0] = 1; a[0][1] = 2; a[1][0] = a[1][1] = 0; }, Expect::kTrue},  // a rotation of length 0
    EntryCase{"Real1e37In8x8", 8, 8, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, 1e37L); }, Expect::kTrue},             // s0 = 8e37
    EntryCase{"Real1em37In8x8", 8, 8, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64&) {
        Constant(a, m, np, -1e-37L); }, Expect::kTrue},           // s0 = 8e-37
    EntryCase{"HugeRealTinyImag", 6, 4, 2, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1e30L, 1e-30L); }, Expect::kTrue},
    EntryCase{"HugeRowsOverTinyRows", 7, 5, 1, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, 2, 0, np, r, 1e30L, 1e30L); Random(a, 2, m, 0, np, r, 1e-30L, 1e-30L); }, Expect::kTrue},
    EntryCase{"LdblMinAndDenormAmongUnitParts", 5, 5, 3, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1);
        a[0][0] = Complex(kMin, -kDenorm); a[4][4].imag(-kMin); a[2][1].real(kDenorm);
        a[3][6] = Complex(kDenorm, kMin); }, Expect::kTrue},
    EntryCase{"DenormColumnBesideUnitColumns", 6, 3, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, 1, 1); Random(a, 0, m, 1, 2, r, kDenorm, kDenorm); }, Expect::kTrue},
    EntryCase{"FloatRangeEdges", 4, 4, 0, [](Complex a[][maxA], int m, int, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, np, r, FLT_MIN, FLT_MIN); a[1][2] = Complex(FLT_MAX / 8, -FLT_MAX / 8); }, Expect::kTrue},
    EntryCase{"UnitABesideHugeE", 5, 2, 4, [](Complex a[][maxA], int m, int n, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, n, r, 1, 1); Random(a, 0, m, n, np, r, 1e4000L, 1e4000L); }, Expect::kTrue},
    EntryCase{"UnitABesideTinyE", 5, 3, 3, [](Complex a[][maxA], int m, int n, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, n, r, 1, 1); Random(a, 0, m, n, np, r, 1e-4000L, 1e-4000L); }, Expect::kTrue},
    EntryCase{"TinyABesideUnitE", 4, 4, 4, [](Complex a[][maxA], int m, int n, int np, std::mt19937_64& r) {
        Random(a, 0, m, 0, n, r, 1e-30L, 1e-30L); Random(a, 0, m, n, np, r, 1, 1); }, Expect::kTrue}),
    [](const auto& tc) { return std::string(tc.param.name); });
// clang-format on

}  // namespace
