// The float-level helpers of the QR phase on constructed operands: the sums where rounding
// through double would go wrong and the guards that keep them on the extended path, and the
// rotation length at the ends of float's range.
#include <cmath>

#include "csvd_testing.h"
#include "svd/csvd_ext.h"
#include "svd/csvd_internal.h"

namespace csvd_test {
namespace {

using csvd_internal::Dot;
using csvd_internal::RotLen;
using std::sqrt;

// The model's extended type: long double where that is the x87 format, else the software type
// (a binary128 sum would round 113 bits, not 64, before the float).
using ModelExt = csvd_internal::ext;

// The model's value of each helper, written out in extended precision.
float ExtDot(float a, float b, float c, float d) {
  return static_cast<float>(ModelExt(a) * ModelExt(b) + ModelExt(c) * ModelExt(d));
}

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
