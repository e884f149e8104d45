// The extended-precision helpers on constructed operands, and the scaling edge of the entry:
// cases that random matrices never reach, each with the value worked out by hand.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd_internal.h"

namespace csvd_test {
namespace {

using csvd_internal::Modulus;
using csvd_internal::ModulusSingle;

// The helpers take the routine's own element: the caller's Complex where long double is the x87
// format, else a pair of software extended values. The test's values are extended values, which
// go in and come out exactly either way.
csvd_internal::Complex In(const Complex& z) { return {z.real(), z.imag()}; }
Complex Out(const csvd_internal::Complex& z) {
  return {static_cast<long double>(z.real()), static_cast<long double>(z.imag())};
}
// Largest on the routine's elements, all maxA x maxA cells of a handed in.
bool Largest(const Complex a[][maxA], int m, int j0, int j1, ext& most) {
  csvd_internal::Complex x[maxA][maxA];
  for (int i = 0; i < maxA; ++i)
    for (int j = 0; j < maxA; ++j) x[i][j] = In(a[i][j]);
  csvd_internal::ext got = most;
  const bool finite = csvd_internal::Largest(x, m, j0, j1, got);
  most = static_cast<long double>(got);
  return finite;
}

// |z| of the extended parts, rounded once to double. The squares may overflow or underflow the
// extended range; the delivered double must not show it.
TEST(CsvdModulus, RoundsTheExactModulusToDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    ext re, im;
    double want;
  } cases[] = {
      {3, 4, 5},
      {-0x3p1000L, 0x4p1000L, 0x5p1000},
      {0x3p-1074L, -0x4p-1074L, 0x5p-1074},  // a subnormal double, exact
      {0x1p-600L, 0x1p-9000L, 0x1p-600},     // the smaller square underflows
      {0x1p-9000L, -0x1p-9100L, 0},          // both squares underflow; below double's range
      {-0x1p9000L, 0x1p9000L, inf},          // the squares overflow; beyond double's range
      {0x1p16383L, 1, inf},
      {-0.0L, -0.0L, 0},  // +0, whatever the signs of the parts
      {0x1p-16445L, 0, 0},
  };
  for (const auto& c : cases) {
    const double got = Modulus(In(Complex(c.re, c.im)));
    EXPECT_EQ(got, c.want) << Hex(c.re) << " " << Hex(c.im);
    EXPECT_FALSE(std::signbit(got)) << Hex(c.re) << " " << Hex(c.im);
  }
}

// The real element's modulus, |x| rounded to double without the square and root, against the
// complex element's on (x, +0): the same double for values whose square is normal (random
// significands from 2^-8191 to 2^8190, and those next to 1 and 2, where the root of the rounded
// square is nearest to the rounding boundary), and for those whose square underflows or
// overflows the extended range.
TEST(CsvdModulus, TheRealElementsIsTheComplexElementsOnARealValue) {
  std::vector<ext> xs = {0.0L,
                         -0.0L,
                         0x1p-16445L,
                         0x1p-16382L,
                         0x1.fffffffffffffffep-8192L,
                         0x1p-8191L,
                         1,
                         1 + 0x1p-63L,
                         2 - 0x1p-63L,
                         2 - 0x1p-62L,
                         0x1p8191L,
                         0x1.fffffffffffffffep8191L,
                         0x1p8192L,
                         0x1.fffffffffffffffep16383L};
  std::mt19937_64 rng(0xAB5ULL);
  for (int e = -8191; e < 8191; e += 7) {
    const std::uint64_t bits = rng() | (std::uint64_t(1) << 63);
    xs.push_back(std::ldexp(static_cast<ext>(bits), e - 63));
  }
  for (const ext x : xs)
    for (const ext y : {x, -x}) {
      const double real = Modulus(csvd_internal::ext(y));
      const double complex = Modulus(In(Complex(y, 0)));
      EXPECT_TRUE(SameBits(ext(real), ext(complex))) << Hex(y);  // exact: doubles widen
    }
}

// The modulus reaches a float through double, as two roundings: an extended modulus just off a
// float midpoint becomes the midpoint in double and then goes to even, where one rounding would
// go the other way. sqrt(x * x) is x exactly, so |(x, 0)| = |(0, x)| = |x|.
TEST(CsvdModulus, SingleRoundsThroughDouble) {
  const struct {
    ext x;
    float want;  // the double midpoint, rounded to even
  } cases[] = {
      {1 + 0x1p-24L + 0x1p-60L, 1.0f},                     // once: 1 + 2^-23
      {1 + 0x3p-24L - 0x1p-60L, 1 + 0x1p-22f},             // once: 1 + 2^-23
      {0x1p-100L * (1 + 0x1p-24L + 0x1p-60L), 0x1p-100f},  // the same far from 1
  };
  for (const auto& c : cases)
    for (const Complex z : {Complex(c.x, 0), Complex(0, -c.x), Complex(-c.x, 0)})
      EXPECT_EQ(ModulusSingle(In(z)), c.want) << Hex(z);
}

// A value comes back from its pair bit for bit, a zero with its sign, wherever Exact holds; at
// the two edges that it excludes the pair would lose bits: below 2^-1011 the last place of x
// lies under double's smallest subnormal 2^-1074, and near 2^1024 hi rounds to infinity. Just
// above 2^-1011 and just below 2^1023 the pair still holds x, but the test, made on hi, leaves
// a margin there.
TEST(CsvdPairs, ExactValuesComeBackBitForBit) {
  const ext m = 1 + 0x1p-63L;  // the last of 64 bits set
  const struct {
    ext x;
    bool exact, back;  // Exact(x); the pair gives x back
  } cases[] = {
      {0.0L, true, true},
      {-0.0L, true, true},
      {1, true, true},
      {-m, true, true},
      {0x1p-1010L * m, true, true},
      {0x1p-1010L * (1 - 0x1p-64L), true, true},  // hi rounds up to 2^-1010
      {0x1p-1011L * m, false, true},              // lowest bit 2^-1074: the margin
      {0x1p-1012L * m, false, false},             // lowest bit 2^-1075
      {0x1p1023L * (1 - 0x1p-53L), true, true},   // the largest double below 2^1023
      {0x1p1023L * (1 - 0x1p-64L), false, true},  // hi rounds up to 2^1023: the margin
      {-0x1p1023L * (2 - 0x1p-63L), false, false},
      {0x1p-16445L, false, false},
      {0x1p16383L, false, false},
  };
  for (const auto& c : cases)
    for (const Complex z : {Complex(c.x, 0.5L), Complex(-0.0L, c.x)}) {
      csvd_internal::Pair p;
      EXPECT_EQ(csvd_internal::ToPair(In(z), p), c.exact) << Hex(z);
      EXPECT_EQ(csvd_internal::Exact(c.x), c.exact) << Hex(c.x);
      EXPECT_EQ(SameBits(Out(csvd_internal::FromPair(p)), z), c.back) << Hex(z);
    }
}

// The phase of a pivot has unit length. Where its float modulus w is subnormal, w has lost
// relative precision (10 bits at 2^-140), so the pivot is divided by its double modulus: the
// phase of a positive real pivot is then exactly 1, and that of (3t, 4t) is (0.6, 0.8) rounded
// once, where dividing by w would miss both by about 2^-30.
TEST(CsvdPivotPhase, UnitLengthAlsoForASubnormalModulus) {
  const ext t = 0x1p-140L * (1 + 0x1p-30L);
  const ext r6 = 0x9.99999999999999ap-4L, r8 = 0xc.ccccccccccccccdp-4L;  // 0.6, 0.8 rounded
  const struct {
    Complex x, want;
  } cases[] = {
      {{t, 0}, {1, 0}},           {{0, -t}, {0, -1}},
      {{3 * t, 4 * t}, {r6, r8}}, {{3, -4}, {r6, -r8}},  // a normal modulus: divided by w itself
      {{0, 0}, {1, 0}},                                  // a zero pivot takes the phase 1
  };
  for (const auto& c : cases) {
    const Complex got = Out(csvd_internal::PivotPhase(In(c.x), ModulusSingle(In(c.x))));
    EXPECT_TRUE(SameBits(got, c.want)) << Hex(c.x) << ": " << Hex(got);
  }
}

// The entry scan finds the largest magnitude wherever it sits (a real or an imaginary part, a
// negative one, the first or the last cell of the range) and whatever came before it: a
// maximum that rises at every cell, one that comes first, and equal magnitudes. Columns outside
// j0..j1-1 are not read: they hold a larger part and a NaN. A part that is not finite, in any
// cell and either part, makes the result false.
TEST(CsvdLargest, FindsTheLargestPartAnywhereInTheRange) {
  const ext inf = std::numeric_limits<ext>::infinity(), nan = std::numeric_limits<ext>::quiet_NaN();
  const struct {
    const char* what;
    int i, j;  // the cell that gets the largest part, row and column
    Complex z;
    bool finite;
  } cases[] = {
      {"the first cell, real part", 0, 1, {-5, 0.25L}, true},
      {"the last cell, imaginary part", 3, 2, {0, -5}, true},
      {"a subnormal above zeros", 2, 1, {0x1p-16440L, 0}, true},
      {"an infinity in the last cell", 3, 2, {1, inf}, false},
      {"a NaN in the first cell", 0, 1, {nan, 0}, false},
  };
  for (const auto& c : cases)
    for (const int fill : {0, 1, 2}) {  // zeros, rising magnitudes, equal magnitudes
      SCOPED_TRACE(::testing::Message() << c.what << ", fill " << fill);
      Complex a[maxA][maxA]{};
      const bool tiny = std::fabs(c.z.real()) < 1 && std::fabs(c.z.imag()) < 1;
      for (int i = 0; i < 4; ++i)
        for (int j = 1; j <= 2; ++j) {
          const ext x = fill == 0 || tiny ? 0 : fill == 1 ? ext(i * 2 + j) / 16 : 0.5L;
          a[i][j] = Complex(i % 2 ? -x : x, -x);
        }
      a[c.i][c.j] = c.z;
      a[0][0] = Complex(nan, 9);  // outside the range: never read
      a[1][3] = Complex(9, 9);
      ext most = -1;
      ASSERT_EQ(Largest(a, 4, 1, 3, most), c.finite);
      if (c.finite) {
        EXPECT_EQ(most, std::fmax(std::fabs(c.z.real()), std::fabs(c.z.imag())));
      }
    }
  Complex zero[maxA][maxA]{};
  ext most = -1;
  EXPECT_TRUE(Largest(zero, 8, 0, 8, most));
  EXPECT_TRUE(SameBits(most, 0.0L));
}

// The real element's scan against the largest fabs: cells drawn from magnitudes whose order the
// exponent alone does not give (one binade, the largest subnormal beside the smallest normal
// value, 2 beside the largest value below it), with either sign, zeros of both signs included,
// in rows 0..3 of columns 1 and 2; the cells outside hold a larger value and a NaN. A value that
// is not finite anywhere in the range makes the result false.
TEST(CsvdLargest, TheRealElementsFindsTheLargestMagnitude) {
  const ext inf = std::numeric_limits<ext>::infinity(), nan = std::numeric_limits<ext>::quiet_NaN();
  const ext values[] = {0.0L,
                        -0.0L,
                        0x1p-16445L,
                        0x0.fffffffffffffffep-16382L,  // the largest subnormal
                        0x1p-16382L,
                        1.5L,
                        1.25L,
                        0x1.fffffffffffffffep0L,
                        2,
                        0x1.0000000000000002p1L,
                        0x1p16383L};
  std::mt19937_64 rng(0x1A2CE57ULL);
  for (int round = 0; round < 400; ++round) {
    csvd_internal::ext a[maxA][maxA];
    ext want = 0;
    const int count = 1 + int(rng() % 4);  // the magnitudes drawn from, from the smallest
    for (int i = 0; i < 4; ++i)
      for (int j = 1; j <= 2; ++j) {
        const ext x = values[rng() % unsigned(round < 200 ? 5 : count + 5)];
        want = std::fmax(want, std::fabs(x));
        a[i][j] = csvd_internal::ext(rng() % 2 ? -x : x);
      }
    a[0][0] = csvd_internal::ext(nan);  // outside the range: never read
    a[1][3] = csvd_internal::ext(0x1p16383L);
    csvd_internal::ext most = -1;
    ASSERT_TRUE(csvd_internal::Largest(a, 4, 1, 3, most));
    EXPECT_TRUE(SameBits(static_cast<ext>(most), want)) << Hex(want);
    const int i = int(rng() % 4), j = 1 + int(rng() % 2);
    a[i][j] = csvd_internal::ext(rng() % 2 ? (rng() % 2 ? -inf : inf) : nan);
    EXPECT_FALSE(csvd_internal::Largest(a, 4, 1, 3, most)) << i << " " << j;
  }
}

#if CSVD_X87_EXT
// A caller's long double entries reach the routine as they are, non-canonical encodings included,
// which the x87 unit takes on its own terms: an unnormal (integer bit clear above exponent 0) is
// an invalid operand, a pseudo-denormal (integer bit set at exponent 0) a value of the smallest
// normal binade. The real element's scan must then decide as the complex element's does on the
// same values with imaginary parts +0: the same verdict, and where finite, the same bytes. Each
// case puts one such encoding beside canonical values on both sides of its magnitude.
TEST(CsvdLargest, TheRealElementsTakesNonCanonicalEntriesAsTheComplexOneDoes) {
  auto encoded = [](std::uint16_t top, std::uint64_t significand) {
    ext x = 0;
    std::memcpy(&x, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &top, sizeof top);
    return x;
  };
  const ext odd[] = {
      encoded(0x3FFF, 0x4000000000000000),  // unnormal: 0.5's fraction at 1's exponent
      encoded(0xBFFF, 0),                   // a pseudo-zero, negative
      encoded(0x0001, 0x7FFFFFFFFFFFFFFF),  // unnormal at the lowest normal exponent
      encoded(0x0000, 0xC000000000000000),  // pseudo-denormal: 1.5 2^-16382
      encoded(0x8000, 0x8000000000000000),  // pseudo-denormal: -2^-16382
  };
  const ext beside[] = {0, 1.25L, 0x1p-16382L, 0x1.4p-16382L, 0x1.fp-16382L, 3};
  for (const ext x : odd)
    for (const ext y : beside)
      for (int where = 0; where < 2; ++where) {
        csvd_internal::ext a[maxA][maxA]{};
        Complex z[maxA][maxA]{};
        a[where][1] = x;
        a[1 - where][2] = y;
        z[where][1] = Complex(x, 0.0L);
        z[1 - where][2] = Complex(y, 0.0L);
        ext want = -1;
        const bool complexFinite = Largest(z, 2, 1, 3, want);
        csvd_internal::ext most = -1;
        ASSERT_EQ(csvd_internal::Largest(a, 2, 1, 3, most), complexFinite)
            << Hex(x) << " " << Hex(y);
        if (complexFinite) {
          EXPECT_TRUE(SameBits(static_cast<ext>(most), want)) << Hex(x) << " " << Hex(y);
        }
      }
}
#endif

// A matrix whose largest part lies outside [2^-20, 2^20] is brought near 1 inside the call, so
// the absolute tolerance on squared norms acts relative to it; inside, it is not scaled. On
// diag(2^t, d 2^t) the second value is d 2^t exactly when its squared norm passes the tolerance
// 1.5e-31 (between 2^-103 and 2^-102) where it is measured, else 0.
TEST(CsvdScalingEdge, TheToleranceIsRelativeOutsideTheEdges) {
  const struct {
    int t, dExp;
    bool kept;  // d^2 2^(2t) above the tolerance after the call's own scaling
  } cases[] = {
      {-21, -51, true},  {-30, -51, true},   // scaled up: d^2 = 2^-102 passes
      {-20, -51, false}, {-19, -51, false},  // not scaled: 2^-142 and 2^-140 do not
      {21, -52, false},  {30, -52, false},   // scaled down: d^2 = 2^-104 does not pass
      {20, -52, true},   {19, -52, true},    // not scaled: 2^-64 and 2^-66 do
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t = " << c.t << ", d = 2^" << c.dExp);
    Complex a[maxA][maxA]{}, u[maxA][maxA], v[maxA][maxA];
    a[0][0] = std::scalbn(1.0L, c.t);
    a[1][1] = std::scalbn(1.0L, c.t + c.dExp);
    float s[maxA];
    ASSERT_TRUE(CSVD(a, 2, 2, 0, 2, 2, s, u, v));
    EXPECT_EQ(s[0], std::ldexp(1.0f, c.t));
    EXPECT_EQ(s[1], c.kept ? std::ldexp(1.0f, c.t + c.dExp) : 0.0f);
  }
}

}  // namespace
}  // namespace csvd_test
