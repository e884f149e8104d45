// The float-level helpers of the QR phase on constructed operands: the sums where rounding
// through double would go wrong and the guards that keep them on the extended path, products and
// quotients at the ends of float's range and on NaN, and the rotation length at the ends of
// float's range.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "csvd_testing.h"
#include "svd/csvd_ext.h"
#include "svd/csvd_internal.h"

namespace csvd_test {
namespace {

using csvd_internal::Dot;
using csvd_internal::Product;
using csvd_internal::Quotient;
using csvd_internal::RotLen;
using csvd_internal::Shift;
using std::sqrt;

// The model's extended type: long double where that is the x87 format, else the software type
// (a binary128 sum would round 113 bits, not 64, before the float).
using ModelExt = csvd_internal::ext;

// The model's value of each helper, written out in extended precision.
float ExtDot(float a, float b, float c, float d) {
  return static_cast<float>(ModelExt(a) * ModelExt(b) + ModelExt(c) * ModelExt(d));
}
// The shift of the block s = (x, y, w), t = (0, g, h).
float ExtShift(float x, float y, float w, float g, float h) {
  using E = ModelExt;
  const float f = static_cast<float>(
      ((E(y) - E(w)) * (E(y) + E(w)) + (E(g) - E(h)) * (E(g) + E(h))) / (2 * E(h) * E(y)));
  float root = sqrt(static_cast<float>(E(f) * E(f) + 1));
  if (f < 0) root = -root;
  return static_cast<float>(
      ((E(x) - E(w)) * (E(x) + E(w)) + E(h) * (E(y) / (E(f) + E(root)) - E(h))) / E(x));
}
float ExtProduct(float a, float b) { return static_cast<float>(ModelExt(a) * ModelExt(b)); }
float ExtQuotient(float f, float w) { return static_cast<float>(ModelExt(f) / ModelExt(w)); }

// A float's bits: SameBits takes any two NaNs as equal, these tell their payloads apart.
std::uint32_t Bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
float FromBits(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// The midpoint at which float rounding turns to infinity, 2^128 - 2^103 = (2^25 - 1) 2^103, as
// the product of two floats: 2^25 - 1 = 18631 * 1801.
constexpr float kTopA = 18631 * 0x1p52f, kTopB = 1801 * 0x1p51f;

// Sums whose double rounding lands exactly on a float rounding boundary although the exact sum
// does not lie on it, so that rounding the double once more goes the wrong way; and ordinary
// sums beside them. The expected floats follow from the exact sums by hand.
TEST(CsvdFloatHelpers, DotRoundsTheExactSumOnce) {
  const float m1 = 1 + 0x1p-12f;  // m1 * m1 = 1 + 2^-11 + 2^-24: the midpoint above 1 + 2^-11
  const float p = 321 * 0x1p-8f, q = 52291 * 0x1p-16f;  // p * q = 1 + 2^-11 + 2^-23 + 2^-24
  const float tiny = 0x1p-30f;                          // tiny^2 = 2^-60 vanishes in the double sum
  const float sub = 5 * 0x1p-75f, unit = 0x1p-75f;      // sub * unit = 2.5 2^-149, a subnormal tie
  const float wee = 0x1p-105f;                          // wee^2 = 2^-210 vanishes there too
  const struct {
    const char* what;
    float a, b, c, d, want;
  } cases[] = {
      // Without the midpoint test these give ties to even: 1 + 2^-11 and 1 + 2^-11 + 2^-22.
      {"just above a midpoint with an even float below", m1, m1, tiny, tiny, 8392705 * 0x1p-23f},
      {"just below a midpoint with an even float above", p, q, tiny, -tiny, 8392705 * 0x1p-23f},
      {"a midpoint itself keeps its tie to even", m1, m1, 0, 0, 8392704 * 0x1p-23f},
      // Float's subnormal grid is coarser than the 24 bits that the midpoint test reads: without
      // the lower bound these give 2 * 2^-149.
      {"just above a subnormal midpoint", sub, unit, wee, wee, 3 * 0x1p-149f},
      {"just above a negative subnormal midpoint", -sub, unit, -wee, wee, -3 * 0x1p-149f},
      {"an ordinary sum", 0.75f, 0.5f, 0.25f, -0.125f, 0.34375f},
      {"an exact zero", 0.5f, 0.25f, -0.25f, 0.5f, 0.0f},
      {"two negative zero products", -0.0f, 1.0f, 0.0f, -2.0f, -0.0f},
      {"cancelling to +0 from negative products", -0.5f, 0.25f, 0.25f, 0.5f, 0.0f},
      // Float's top binade, where the midpoint above the largest float rounds to infinity.
      {"a sum in the top binade", 0x1p127f, 1.5f, 0x1p100f, 12, 0x1.800002p127f},
      {"the overflow midpoint keeps its tie to even: infinity", kTopA, kTopB, 0, 0, kInf},
      {"just below the overflow midpoint", kTopA, kTopB, 0x1p40f, -0x1p40f, FLT_MAX},
      {"just above the overflow midpoint", kTopA, kTopB, -0x1p40f, -0x1p40f, kInf},
      {"beyond float's range", -0x1p100f, 0x1p100f, 1, 1, -kInf},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const float got = Dot(t.a, t.b, t.c, t.d);
    EXPECT_TRUE(SameBits(got, t.want)) << Hex(got) << " want " << Hex(t.want);
    EXPECT_TRUE(SameBits(got, ExtDot(t.a, t.b, t.c, t.d)));
  }
}

// Random operands over float's whole exponent range, normal and subnormal, and the sums of
// nearly cancelling products: every result is the extended expression's.
TEST(CsvdFloatHelpers, DotMatchesTheExtendedSumOverTheRange) {
  Rng rng(8);
  const auto pick = [&] {
    const int e = static_cast<int>(rng.Unit() * 300) - 150;  // 2^-150 .. 2^150 before rounding
    return static_cast<float>(std::ldexp(rng.Signed(), e));
  };
  for (int k = 0; k < 200000; ++k) {
    const float a = pick(), b = pick(), c = pick();
    // d near -a b / c makes the products cancel to a few bits.
    const float d = k % 2 ? pick() : static_cast<float>(-(double(a) * b) / c);
    ASSERT_TRUE(SameBits(Dot(a, b, c, d), ExtDot(a, b, c, d)))
        << Hex(a) << " " << Hex(b) << " " << Hex(c) << " " << Hex(d);
  }
}

// Products and quotients of floats where the rounding is delicate: ties to even, ties and
// results on float's subnormal grid, results at the largest float and past it, zeros and
// infinities of both signs, and NaNs. Each is the model's extended expression, and the value
// derived by hand from the exact result; of two NaN operands either may be passed on (which one
// depends on the order the compiled instructions take them), unchanged.
TEST(CsvdFloatHelpers, ProductAndQuotientRoundOnce) {
  const float nanSmall = FromBits(0x7FC00001), nanLarge = FromBits(0x7FC00100);
  const float defaultNaN = FromBits(0xFFC00000);  // the result of an invalid operation
  const struct {
    const char* what;
    bool divide;
    float a, b, want;
  } cases[] = {
      {"product rounded once", false, 1 + 0x1p-23f, 1 + 0x1p-23f, 1 + 0x1p-22f},
      {"product on a tie, to even below", false, 1 + 0x1p-12f, 1 + 0x1p-12f, 1 + 0x1p-11f},
      {"product 2^-150, a tie to +0", false, 0x1p-75f, 0x1p-75f, 0.0f},
      {"product -2^-150, a tie to -0", false, -0x1p-75f, 0x1p-75f, -0.0f},
      {"product 1.5 2^-149, a tie to even above", false, 3 * 0x1p-75f, 0x1p-75f, 0x1p-148f},
      {"product just above a subnormal tie", false, 0x1.000002p-75f, 0x1p-75f, 0x1p-149f},
      {"product the largest float", false, 0x1p64f, 0x1p64f - 0x1p40f, FLT_MAX},
      {"product on the overflow midpoint", false, kTopA, kTopB, kInf},
      {"product past float's range", false, -0x1p64f, 0x1p64f, -kInf},
      {"product of a negative zero", false, -0.0f, 3, -0.0f},
      {"product of two negative factors, one zero", false, -0.0f, -3, 0.0f},
      {"infinity times zero", false, kInf, 0, defaultNaN},
      {"a NaN times a number", false, -3, nanLarge, nanLarge},
      {"two NaNs", false, nanSmall, nanLarge, nanLarge},
      {"a third", true, 1, 3, 0x1.555556p-2f},
      {"quotient 2^-150, a tie to +0", true, 0x1p-149f, 2, 0.0f},
      {"quotient -2^-150, a tie to -0", true, 0x1p-149f, -2, -0.0f},
      {"quotient 1.5 2^-149, a tie to even above", true, 3 * 0x1p-149f, 2, 0x1p-148f},
      {"quotient just above a subnormal tie", true, 0x1p-149f, 2 - 0x1p-22f, 0x1p-149f},
      {"quotient just below a subnormal tie", true, 0x1p-149f, 2 + 0x1p-22f, 0.0f},
      {"quotient past float's range", true, -0x1p127f, 0x1p-10f, -kInf},
      {"zero over a negative number", true, 0.0f, -5, -0.0f},
      {"negative zero over a number", true, -0.0f, 5, -0.0f},
      {"a number over infinity", true, -5, kInf, -0.0f},
      {"a number over zero", true, 1, 0.0f, kInf},
      {"a number over a negative zero", true, 1, -0.0f, -kInf},
      {"zero over zero", true, 0.0f, 0.0f, defaultNaN},
      {"infinity over infinity", true, kInf, -kInf, defaultNaN},
      {"NaN over a number", true, nanSmall, 2, nanSmall},
      {"two NaNs in a quotient", true, nanSmall, nanLarge, nanLarge},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const float got = t.divide ? Quotient(t.a, t.b) : Product(t.a, t.b);
    const float model = t.divide ? ExtQuotient(t.a, t.b) : ExtProduct(t.a, t.b);
    if (std::isnan(t.a) && std::isnan(t.b)) {
      EXPECT_TRUE(Bits(got) == Bits(t.a) || Bits(got) == Bits(t.b)) << Hex(got);
      continue;
    }
    EXPECT_EQ(Bits(got), Bits(t.want)) << Hex(got) << " want " << Hex(t.want);
    EXPECT_EQ(Bits(got), Bits(model)) << Hex(got) << " model " << Hex(model);
  }
}

// Random operands over float's whole exponent range, and quotients that come as near a float
// midpoint as floats allow (f the float nearest m w for a midpoint m, normal or subnormal): a
// first rounding in extended precision onto the midpoint would then round the wrong way.
TEST(CsvdFloatHelpers, ProductAndQuotientMatchTheModelOverTheRange) {
  Rng rng(9);
  const auto pick = [&] {
    const int e = static_cast<int>(rng.Unit() * 300) - 150;
    return static_cast<float>(std::ldexp(rng.Signed(), e));
  };
  for (int k = 0; k < 200000; ++k) {
    const float a = pick(), b = pick();
    ASSERT_EQ(Bits(Product(a, b)), Bits(ExtProduct(a, b))) << Hex(a) << " " << Hex(b);
    ASSERT_EQ(Bits(Quotient(a, b)), Bits(ExtQuotient(a, b))) << Hex(a) << " " << Hex(b);
    // A midpoint: an odd 25-bit multiple of a power of two in float's range, or an odd multiple
    // of 2^-150 below it.
    const double odd = k % 4 ? 2 * std::floor(rng.Unit() * 0x1p24) + 0x1p24 + 1
                             : 2 * std::floor(rng.Unit() * 0x1p23) + 1;
    const int e = k % 4 ? static_cast<int>(rng.Unit() * 226) - 126 : -150;
    const double m = std::ldexp(odd, k % 4 ? e - 24 : e);
    const float w = pick(), f = static_cast<float>(m * static_cast<double>(w));
    if (!std::isfinite(f) || f == 0) continue;
    ASSERT_EQ(Bits(Quotient(f, w)), Bits(ExtQuotient(f, w))) << Hex(f) << " " << Hex(w);
  }
}

// The shift, whose quotients are formed in double with a bound on their distance from the
// extended ones, against the extended expressions: random blocks at every scale; blocks whose
// second quotient cancels to its last bits (x chosen near the root that makes its sum zero),
// where the bound covers a float midpoint; ties; exact zeros; quotients beyond float's range
// and below its normal range; zero divisors (infinite or NaN quotients).
TEST(CsvdFloatHelpers, ShiftMatchesTheExtendedExpressions) {
  const auto check = [](float x, float y, float w, float g, float h) {
    const float s[3] = {x, y, w}, t[3] = {0, g, h};
    const float got = Shift(s, t, 0, 2, w), want = ExtShift(x, y, w, g, h);
    ASSERT_TRUE(SameBits(got, want))
        << Hex(got) << " want " << Hex(want) << " for " << Hex(x) << " " << Hex(y) << " " << Hex(w)
        << " " << Hex(g) << " " << Hex(h);
  };
  Rng rng(10);
  const auto pick = [&](int range) {
    const int e = static_cast<int>(rng.Unit() * (2 * range + 1)) - range;
    return static_cast<float>(std::ldexp(rng.Signed(), e));
  };
  for (int k = 0; k < 100000; ++k) {
    const int range = k % 3 == 0 ? 2 : k % 3 == 1 ? 20 : 60;
    const float y = pick(range), w = pick(range), g = pick(range), h = pick(range);
    check(pick(range), y, w, g, h);
    // x^2 = w^2 + h^2 - h y / (f + root), the second sum's zero, in long double.
    using L = long double;
    const float f =
        static_cast<float>(((L(y) - w) * (L(y) + w) + (L(g) - h) * (L(g) + h)) / (2 * L(h) * y));
    const float root = std::copysign(std::sqrt(static_cast<float>(L(f) * f + 1)), f);
    const L x2 = L(w) * w + L(h) * h - h * (y / (L(f) + root));
    if (!(x2 > 0) || !std::isfinite(x2)) continue;
    const float x = static_cast<float>(std::sqrt(x2));
    for (const float near : {x, std::nextafter(x, 0.0f), std::nextafter(x, kInf)})
      check(near, y, w, g, h);
  }
  const struct {
    const char* what;
    float x, y, w, g, h;
  } cases[] = {
      {"a tie in the first quotient", 1, 1, 0, 1 + 0x1p-12f, 0.5f},
      {"an exact zero", 1, 1, 1, 1, 0.5f},
      {"the same negated", -1, -1, -1, 1, -0.5f},
      {"a cancelling sum", 0x1.26c15ap+1f, 1, 2, 1, 1},
      {"an infinite first quotient", 1, 0x1p60f, 0, 0, 0x1p-70f},
      {"a result beyond float's range", 0x1p-100f, 1, 0x1p40f, 1, 1},
      {"a result on float's subnormal grid", 0x1.8p-130f, 0x1p-140f, 0x1p-141f, 0x1p-142f,
       0x1p-141f},
      {"h zero", 2, 1, 0.5f, 0.25f, 0},
      {"y zero", 2, 0, 0.5f, 0.25f, 1},
      {"x zero", 0, 1, 0.5f, 0.25f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check(c.x, c.y, c.w, c.g, c.h);
  }
}

// Where float cannot hold the sum of squares, the length comes from the extended sum: a finite,
// non-zero length within one rounding of the true one. The sum rounded to a float subnormal
// has lost the low bits that decide the length's last bit.
TEST(CsvdFloatHelpers, RotLenBeyondFloatRange) {
  const struct {
    const char* what;
    float f, h;
  } cases[] = {
      {"sum subnormal in float", (1 + 0x1p-20f) * 0x1p-70f, 0x1p-70f},
      {"sum below float's least subnormal", 0x1p-80f, -0x1p-80f},
      {"sum beyond float's largest value", 0x1p65f, 3 * 0x1p64f},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const float want =
        static_cast<float>(sqrt(ModelExt(t.f) * ModelExt(t.f) + ModelExt(t.h) * ModelExt(t.h)));
    const float got = RotLen(t.f, t.h);
    EXPECT_TRUE(std::isnormal(got)) << Hex(got);
    EXPECT_TRUE(SameBits(got, want)) << Hex(got) << " want " << Hex(want);
  }
  // Both zero: a zero length (the rotation then is the identity).
  EXPECT_TRUE(SameBits(RotLen(0, 0), 0.0f));
}

}  // namespace
}  // namespace csvd_test
