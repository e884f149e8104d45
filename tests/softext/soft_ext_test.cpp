/*
 * Builds SoftExt values bit by bit, runs them through arithmetic, conversions, comparisons and
 * classification, and compares the encodings of the results rather than their values. The
 * table-driven tests hold operands and expected bits worked out from the arithmetic, and run on
 * every platform. Where long double has a 64-bit significand, the same operations are also run on
 * the x87 unit, over all pairs of a list of edge values and over seeded random cases, and the two
 * results must agree bit for bit. The namespace-scope constants and the class table are shared by
 * the tests, which are otherwise independent and may run in any order.
 */
#include "svd/soft_ext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/softext/soft_ext_check.h"

namespace {

using softcheck::Case;
using softcheck::Op;
using softcheck::u128;

// The explicit integer bit, at the top of the 64-bit significand. Unlike float and double, this
// format stores it, so a normal number must have it set, and the encodings without it at a nonzero
// exponent are the invalid ones tested below.
constexpr std::uint64_t kInt = 1ULL << 63;

// The value is m * 2^(e - 16383 - 63), so P(0x3FFF, kInt) is 1 and P(0x4000, 0xC000000000000000)
// is 3. Exponent 0 uses the scale of exponent 1, which makes P(0, 1) equal to 2^-16445. The parts
// are taken as they are, without normalising, since the tests also need encodings that no
// operation produces.
SoftExt X(bool neg, int e, std::uint64_t m) { return SoftExt::FromBits(neg, e, m); }
SoftExt P(int e, std::uint64_t m) { return X(false, e, m); }  // positive, biased exponent e

// Comparing this text rather than the values tells -0 from +0 and lets a NaN equal itself, with
// its sign and payload checked as well.
std::string Show(SoftExt x) { return softcheck::Hex(softcheck::Word(x)); }

// A macro rather than a function, so that a failure is reported at the line of the test and a
// label can be streamed after it.
#define EXPECT_BITS(got, want) EXPECT_EQ(Show(got), Show(want))

// kClasses is built from these constants further down, so they must stay above it: objects at
// namespace scope in one source file are initialised in the order they are defined.
const SoftExt one = P(0x3FFF, kInt), two = P(0x4000, kInt), half = P(0x3FFE, kInt);
// The three meet at the border of the subnormals: minSub is 2^-16445, maxSub has all 63 bits below
// the integer bit set, and one more minSub carries into the integer bit and gives minNormal,
// 2^-16382.
const SoftExt minSub = P(0, 1), maxSub = P(0, ~kInt), minNormal = P(1, kInt);
// 0x7FFE is the last exponent for finite numbers, so maxFinite is (2 - 2^-63) * 2^16383, and
// rounding it up by one last place has nowhere to go but infinity.
const SoftExt maxFinite = P(0x7FFE, ~0ULL), inf = SoftExt::Inf(false);
// The x87's answer to an invalid operation: a negative quiet NaN with no payload beyond the quiet
// bit. Its sign matters, as the comparison is by bits.
const SoftExt indefinite = X(true, 0x7FFF, 0xC000000000000000ULL);

// Results whose bits follow from the arithmetic itself: ties to even at the last place and at
// the subnormal last place, the sticky bit, exact cancellation, overflow, the x87's NaNs, and
// quotients and roots worked out in exact integer arithmetic.
TEST(SoftExt, KnownResults) {
  // Both values are computed while the table is being built, so the loop at the end only compares,
  // and the label is what identifies a failing row.
  struct Row {
    const char* what;
    SoftExt got, want;
  };
  // Bit 62 is the quiet bit: set in qnan, clear in snan. Quieting sets it and keeps the rest, so
  // snan, 0x8000000000000009, comes out as 0xC000000000000009.
  const SoftExt qnan = P(0x7FFF, 0xC000000000000005ULL), snan = P(0x7FFF, 0x8000000000000009ULL);
  // The last place of 1 is 2^-63, so adding 2^-64 is exactly half of it and the even significand,
  // that of 1, wins. Starting from 1 + 2^-63, which is odd, the same addend rounds up to 1 +
  // 2^-62. Among the subnormals the last place is fixed at 2^-16445: 1.25 scaled by -16444 is 2.5
  // of them and goes to 2, while 1.75 gives 3.5 and goes to 4.
  const Row rows[] = {
      {"1 + 2^-64: a tie, to even", one + P(0x3FBF, kInt), one},
      {"(1 + 2^-63) + 2^-64: a tie, to even", P(0x3FFF, kInt | 1) + P(0x3FBF, kInt),
       P(0x3FFF, kInt | 2)},
      {"1 + 2^-64 (1 + 2^-63): above the tie only by bits shifted out", one + P(0x3FBF, kInt | 1),
       P(0x3FFF, kInt | 1)},
      {"1 - 2^-65: a tie below 1, to even", one - P(0x3FBE, kInt), one},
      {"1 - 2^-64: exact, one binade down", one - P(0x3FBF, kInt), P(0x3FFE, ~0ULL)},
      {"1 - 1 = +0", one - one, SoftExt::Zero(false)},
      {"-1 + 1 = +0", -one + one, SoftExt::Zero(false)},
      {"-0 + -0 = -0", SoftExt::Zero(true) + SoftExt::Zero(true), SoftExt::Zero(true)},
      {"+0 + -0 = +0", SoftExt::Zero(false) + SoftExt::Zero(true), SoftExt::Zero(false)},
      {"-0 - +0 = -0", SoftExt::Zero(true) - SoftExt::Zero(false), SoftExt::Zero(true)},
      {"-1 * 0 = -0", -one * SoftExt::Zero(false), SoftExt::Zero(true)},
      {"min normal - min subnormal = max subnormal", minNormal - minSub, maxSub},
      {"max subnormal + min subnormal = min normal", maxSub + minSub, minNormal},
      {"min subnormal / 2: a tie, to zero", minSub * half, SoftExt::Zero(false)},
      {"3 min subnormal / 2: a tie, to 2", P(0, 3) * half, P(0, 2)},
      {"min subnormal * 0.75: rounds up", minSub * P(0x3FFE, 0xC000000000000000ULL), minSub},
      {"min normal * (1 - 2^-64): one rounding into the subnormals", minNormal * P(0x3FFE, ~0ULL),
       minNormal},
      {"min normal / 2: exact subnormal", minNormal / two, P(0, 1ULL << 62)},
      {"max * 2 = inf", maxFinite * two, inf},
      {"max + half its last place: a tie, to even, overflows", maxFinite + P(0x7FBE, kInt), inf},
      {"max + less than half its last place", maxFinite + P(0x7FBD, kInt), maxFinite},
      {"1 / 3", one / P(0x4000, 0xC000000000000000ULL), P(0x3FFD, 0xAAAAAAAAAAAAAAABULL)},
      {"2 / 3", two / P(0x4000, 0xC000000000000000ULL), P(0x3FFE, 0xAAAAAAAAAAAAAAABULL)},
      {"1 / 10", one / P(0x4002, 0xA000000000000000ULL), P(0x3FFB, 0xCCCCCCCCCCCCCCCDULL)},
      {"1 / 0 = inf", one / SoftExt::Zero(false), inf},
      {"-1 / +0 = -inf", -one / SoftExt::Zero(false), -inf},
      {"1 / -inf = -0", one / -inf, SoftExt::Zero(true)},
      {"sqrt 2", sqrt(two), P(0x3FFF, 0xB504F333F9DE6484ULL)},
      {"sqrt 3", sqrt(P(0x4000, 0xC000000000000000ULL)), P(0x3FFF, 0xDDB3D742C265539EULL)},
      {"sqrt 2^-16444 (a subnormal)", sqrt(P(0, 2)), P(0x3FFF - 8222, kInt)},
      {"sqrt -0 = -0", sqrt(SoftExt::Zero(true)), SoftExt::Zero(true)},
      {"inf - inf", inf - inf, indefinite},
      {"0 * inf", SoftExt::Zero(false) * inf, indefinite},
      {"0 / 0", SoftExt::Zero(false) / SoftExt::Zero(false), indefinite},
      {"inf / inf", inf / inf, indefinite},
      {"sqrt -1", sqrt(-one), indefinite},
      {"a NaN operand: kept, sign and payload", one - (-qnan), -qnan},
      {"a signalling NaN is quieted", snan * one, P(0x7FFF, 0xC000000000000009ULL)},
      {"a quiet NaN wins over a signalling one", snan + qnan, qnan},
      {"the larger significand wins", qnan + P(0x7FFF, 0xC000000000000006ULL),
       P(0x7FFF, 0xC000000000000006ULL)},
      {"equal significands: the positive one", -qnan / qnan, qnan},
      {"negation flips the sign of a NaN", -qnan, X(true, 0x7FFF, 0xC000000000000005ULL)},
      {"scalbn to 2.5 min subnormal: a tie, to 2", scalbn(P(0x3FFF, kInt | 1ULL << 61), -16444),
       P(0, 2)},
      {"scalbn to 3.5 min subnormal: a tie, to 4", scalbn(P(0x3FFF, 0xE000000000000000ULL), -16444),
       P(0, 4)},
      {"scalbn beyond the top", scalbn(one, 16384), inf},
      {"scalbn with a huge count", scalbn(maxFinite, -2147483647 - 1), SoftExt::Zero(false)},
      {"float 2^-149 is exact", SoftExt(0x1p-149f), P(0x3FFF - 149, kInt)},
      {"double 2^-1074 is exact", SoftExt(0x1p-1074), P(0x3FFF - 1074, kInt)},
      {"int -5", SoftExt(-5), X(true, 0x4001, 0xA000000000000000ULL)},
  };
  // A mismatch does not end the loop, so one run lists every wrong row.
  for (const Row& r : rows) EXPECT_BITS(r.got, r.want) << r.what;
}

// Each inline path of the arithmetic and of the conversions (normal operands, a normal result,
// a zero beside a normal number or a zero) and the call it leaves to for the rest, with results
// that follow from the arithmetic. (1 + 2^-63)(1 - 2^-63) = 1 - 2^-126 rounds its significand up
// and out of its word, to the next binade: 1; scaled to the top of the range that is the
// overflow, to the bottom the rounding into the normal range from below.
TEST(SoftExt, FastPathsAndTheirFallbacks) {
  struct Row {
    const char* what;
    SoftExt got, want;
  };
  const SoftExt z = SoftExt::Zero(false), nz = SoftExt::Zero(true);
  // These are 1 + 2^-63 and 1 - 2^-63. As integers, (2^63 + 1)(2^64 - 2) = 2^127 - 2: its top 64
  // bits are all ones and the bits below exceed half, so rounding up overflows the significand,
  // which must become kInt with the exponent one higher.
  const SoftExt above1 = P(0x3FFF, kInt | 1), below1 = P(0x3FFE, 0xFFFFFFFFFFFFFFFEULL);
  // Its whole significand lies far below the last place of 1, so an aligned sum can hold it only
  // as a sticky bit. Subtracting it must still give 1, because the next number down, 1 - 2^-64, is
  // much farther away.
  const SoftExt tiny = P(0x3FFF - 200, kInt);
  // The last argument of SumOfProducts picks a b + c d or a b - c d. Each product is rounded
  // before the two are combined, unlike in a fused operation: (1 + 2^-63)^2 - 1 is expected to be
  // 2^-62, without the 2^-126 that an exact product would leave.
  const auto sum = [](SoftExt a, SoftExt b, SoftExt c, SoftExt d) {
    return SoftExt::SumOfProducts(a, b, c, d, false);
  };
  const auto diff = [](SoftExt a, SoftExt b, SoftExt c, SoftExt d) {
    return SoftExt::SumOfProducts(a, b, c, d, true);
  };
  // Several rows stand in pairs on either side of a limit between an inline path and its fallback,
  // such as exponent differences of 62 and 63, or operands of 2^4095 and 2^4096. The expected bits
  // are the same whichever path computes them, so after a change of a limit these rows would still
  // pass but no longer straddle it; move them with it.
  const Row rows[] = {
      {"a product rounded up to the next binade", above1 * below1, one},
      {"the same at the top: overflow", P(0x7FFE, kInt | 1) * P(0x3FFF, 0xFFFFFFFFFFFFFFFEULL),
       inf},
      {"the same at the bottom: from below the normal range into it", P(1, kInt | 1) * below1,
       minNormal},
      {"-0 * -0", nz * nz, z},
      {"0 * -max", z * -maxFinite, nz},
      {"-0 * min subnormal (screened)", nz * minSub, nz},
      {"1 + -0", one + nz, one},
      {"-0 + -1", nz + -one, -one},
      {"0 - 1", z - one, -one},
      {"-0 - -0", nz - nz, z},
      {"+0 + max subnormal (screened)", z + maxSub, maxSub},
      {"1 + 2^-200: only a sticky bit", one + tiny, one},
      {"1 - 2^-200: nearer 1 than 1 - 2^-64", one - tiny, one},
      {"(2 - 2^-63) + 2^-64: a tie at the top of the binade, to even, the next one",
       P(0x3FFF, ~0ULL) + P(0x3FBF, kInt), two},
      {"1.5 2 - 0.5 1", diff(P(0x3FFF, 0xC000000000000000ULL), two, half, one),
       P(0x4000, 0xA000000000000000ULL)},
      {"(1 + 2^-63)^2 - 1: the product rounded before the difference",
       diff(above1, above1, one, one), P(0x3FFF - 62, kInt)},
      {"(1 + 2^-63)(1 - 2^-63) + 0 1", sum(above1, below1, z, one), one},
      {"a b - a b = +0", diff(above1, below1, above1, below1), z},
      {"-a b + a b = +0", sum(-above1, below1, above1, below1), z},
      {"-0 1 + 0 -1 = -0", sum(nz, one, z, -one), nz},
      {"0 1 - 0 1 = +0", diff(z, one, z, one), z},
      {"-0 1 - 0 1 = -0", diff(nz, one, z, one), nz},
      {"0 0 + 2 3", sum(z, z, two, P(0x4000, 0xC000000000000000ULL)),
       P(0x4001, 0xC000000000000000ULL)},
      {"min normal 1/2 + 0: a subnormal product (the expression)", sum(minNormal, half, z, one),
       P(0, 1ULL << 62)},
      {"overflowing product + 1 (the expression)",
       sum(P(0x7FFE, kInt | 1), P(0x3FFF, 0xFFFFFFFFFFFFFFFEULL), one, one), inf},
      {"inf 1 - inf 1 (the expression)", diff(inf, one, inf, one), indefinite},
      {"a pseudo-denormal operand (the expression)", sum(P(0, kInt | 1), one, z, one),
       P(1, kInt | 1)},
      {"an unnormal operand (the expression)", sum(one, one, P(0x3FFF, kInt >> 1), one),
       indefinite},
      {"(1 + 2^-63) + 2^-62: the widest exponent difference of the inline sum",
       above1 + P(0x3FFF - 62, kInt), P(0x3FFF, kInt | 3)},
      {"1 + 2^-63: one step wider (the call)", one + P(0x3FFF - 63, kInt), above1},
      {"(1 + 2^-63) - 1: cancelled below the high word (the call)", above1 - one,
       P(0x3FFF - 63, kInt)},
      {"max + max: the sum overflows (the call)", maxFinite + maxFinite, inf},
      {"-(1 + 2^-63) + (1 + 2^-63): exact cancellation, +0", -above1 + above1, z},
      {"min normal - (min normal + 2^-16445): a subnormal difference (the call)",
       minNormal - P(1, kInt | 1), X(true, 0, 1)},
      {"(1 + 2^-63)(1 - 2^-63) - 2^-64 1: a product carried into the next binade",
       diff(above1, below1, P(0x3FFF - 64, kInt), one), P(0x3FFE, ~0ULL)},
      {"2^4095 1 + 2^4095 1: operands at the top of the joint test",
       sum(P(0x3FFF + 4095, kInt), one, P(0x3FFF + 4095, kInt), one), P(0x3FFF + 4096, kInt)},
      {"2^4096 1 + 2^4096 1: one binade above it (one product at a time)",
       sum(P(0x3FFF + 4096, kInt), one, P(0x3FFF + 4096, kInt), one), P(0x3FFF + 4097, kInt)},
      {"2^-4096 2^-4096 - 2^-4096 2^-4096: at the bottom of the joint test",
       diff(P(0x3FFF - 4096, kInt), P(0x3FFF - 4096, kInt), P(0x3FFF - 4096, kInt),
            P(0x3FFF - 4096, above1.m)),
       X(true, 0x3FFF - 8192 - 63, kInt)},
      {"2^-4097 1 + 2^-4097 1: one binade below it (one product at a time)",
       sum(P(0x3FFF - 4097, kInt), one, P(0x3FFF - 4097, kInt), one), P(0x3FFF - 4096, kInt)},
      {"1 / 3: a quotient below 1 significand, rounded up", one / P(0x4000, 0xC000000000000000ULL),
       P(0x3FFD, 0xAAAAAAAAAAAAAAABULL)},
      {"1.75 / 1.5: a quotient of 65 bits, rounded down",
       P(0x3FFF, 0xE000000000000000ULL) / P(0x3FFF, 0xC000000000000000ULL),
       P(0x3FFF, 0x9555555555555555ULL)},
      {"-1.625 / 1.5: a quotient of 65 bits, rounded up",
       X(true, 0x3FFF, 0xD000000000000000ULL) / P(0x3FFF, 0xC000000000000000ULL),
       X(true, 0x3FFF, 0x8AAAAAAAAAAAAAABULL)},
      {"min normal / 2: a subnormal quotient (the call)", minNormal / two, P(0, 1ULL << 62)},
      {"max / 0.5: an overflowing quotient (the call)", maxFinite / half, inf},
      {"float 1.5 (normal)", SoftExt(1.5f), P(0x3FFF, 0xC000000000000000ULL)},
      {"float -max (normal)", SoftExt(-FLT_MAX), X(true, 0x3FFF + 127, 0xFFFFFF0000000000ULL)},
      {"float -0", SoftExt(-0.0f), nz},
      {"float 2^-126 (the smallest normal)", SoftExt(0x1p-126f), P(0x3FFF - 126, kInt)},
      {"double -1.75 (normal)", SoftExt(-1.75), X(true, 0x3FFF, 0xE000000000000000ULL)},
      {"double 2^-1022 (the smallest normal)", SoftExt(0x1p-1022), P(0x3FFF - 1022, kInt)},
      {"double -0", SoftExt(-0.0), nz},
  };
  for (const Row& r : rows) EXPECT_BITS(r.got, r.want) << r.what;

  // Narrowing inline, a carry out of the significand into the next binade; and a zero.
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(P(0x3FFE, ~0ULL))), softcheck::BitsOf(1.0f));
  // 1 - 2^-64 has 64 ones and a double keeps 53, so rounding up carries through all of them and
  // the exponent must go up with it.
  EXPECT_EQ(softcheck::BitsOf(static_cast<double>(P(0x3FFE, ~0ULL))), softcheck::BitsOf(1.0));
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(-P(0x3FFF - 126, kInt))),
            softcheck::BitsOf(-0x1p-126f));
  // The same carry at the largest exponent of a double: (2 - 2^-63) * 2^1023 rounds to 2^1024,
  // which is out of range and becomes infinity. A range check made only before rounding would miss
  // it.
  EXPECT_EQ(softcheck::BitsOf(static_cast<double>(P(0x3FFF + 1023, ~0ULL))),
            softcheck::BitsOf(std::numeric_limits<double>::infinity()));
  // Compared by bits, since -0.0f == 0.0f would let a lost sign through.
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(nz)), softcheck::BitsOf(-0.0f));
  EXPECT_EQ(softcheck::BitsOf(static_cast<double>(nz)), softcheck::BitsOf(-0.0));
}

// Encodings no operation produces. A pseudo-denormal is the normal number of its value; an
// unnormal, pseudo-infinity or pseudo-NaN is an invalid operand, whose result is the real
// indefinite even where the other operand is a NaN (that NaN would win over the indefinite).
TEST(SoftExt, NonCanonicalOperands) {
  struct Row {
    const char* what;
    SoftExt got, want;
  };
  // pseudoDenormal has exponent 0 with the integer bit set, and exponents 0 and 1 share a scale,
  // so it equals P(1, kInt | 1). The other one has a nonzero exponent without the integer bit,
  // which makes it invalid.
  const SoftExt pseudoDenormal = P(0, kInt | 1), unnormal = X(true, 5, 0x000007FFFFFFFFFFULL);
  // With the top exponent, a real infinity or NaN needs the integer bit; both of these lack it and
  // are invalid operands, not an infinity and a NaN.
  const SoftExt pseudoInf = P(0x7FFF, 0), pseudoNaN = P(0x7FFF, 0x4000000000000123ULL);
  const SoftExt qnan = P(0x7FFF, 0xC000000000000243ULL);
  // A pseudo-denormal has to be read with exponent 1, not 0: doubled it gets exponent 2, and times
  // 2^64 exponent 65, in each case with its significand unchanged. Results are canonical, while
  // negation and fabs touch only the sign bit and so hand an invalid encoding on as it is.
  const Row rows[] = {
      {"pseudo-denormal doubled", pseudoDenormal + pseudoDenormal, P(2, kInt | 1)},
      {"pseudo-denormal - min normal: its last place", pseudoDenormal - minNormal, P(0, 1)},
      {"min normal - pseudo-denormal: the larger magnitude second", minNormal - pseudoDenormal,
       X(true, 0, 1)},
      {"pseudo-denormal - its normal twin = +0", pseudoDenormal - P(1, kInt | 1),
       SoftExt::Zero(false)},
      {"pseudo-denormal * 2^64", pseudoDenormal * P(0x3FFF + 64, kInt), P(65, kInt | 1)},
      {"pseudo-denormal / its normal twin", pseudoDenormal / P(1, kInt | 1), one},
      {"sqrt of a pseudo-denormal 2^-16382", sqrt(P(0, kInt)), P(0x3FFF - 8191, kInt)},
      {"scalbn of a pseudo-denormal", scalbn(pseudoDenormal, 1), P(2, kInt | 1)},
      {"unnormal + quiet NaN", unnormal + qnan, indefinite},
      {"quiet NaN * unnormal", qnan * unnormal, indefinite},
      {"pseudo-infinity - 1", pseudoInf - one, indefinite},
      {"pseudo-NaN / quiet NaN", pseudoNaN / qnan, indefinite},
      {"signalling NaN + pseudo-NaN", P(0x7FFF, kInt | 9) + pseudoNaN, indefinite},
      {"pseudo-zero (unnormal, zero significand) * 0", P(0x3FFF, 0) * SoftExt::Zero(false),
       indefinite},
      {"sqrt of an unnormal", sqrt(fabs(unnormal)), indefinite},
      {"scalbn of a pseudo-infinity", scalbn(pseudoInf, 1), indefinite},
      {"negation: the sign bit only", -unnormal, P(5, 0x000007FFFFFFFFFFULL)},
      {"fabs: the sign bit only", fabs(-pseudoNaN), pseudoNaN},
  };
  for (const Row& r : rows) EXPECT_BITS(r.got, r.want) << r.what;

  // Comparisons: by value for the pseudo-denormal, unordered for the invalid operands.
  EXPECT_TRUE(pseudoDenormal == P(1, kInt | 1));
  EXPECT_TRUE(pseudoDenormal > P(1, kInt) && P(1, kInt | 2) > pseudoDenormal);
  EXPECT_TRUE(-pseudoDenormal < maxSub);
  // Unordered means that each of these comparisons is false, even with itself and with the
  // infinities, and only != is true. P(0x3FFF, 0) is in the list because its zero significand
  // could be mistaken for a zero, which would equal itself.
  for (const SoftExt& bad : {unnormal, pseudoInf, pseudoNaN, P(0x3FFF, 0)}) {
    EXPECT_FALSE(bad == bad || bad < one || bad > one || bad <= inf || bad >= -inf) << Show(bad);
    EXPECT_TRUE(bad != bad) << Show(bad);
    EXPECT_EQ(ilogb(bad), FP_ILOGBNAN) << Show(bad);
  }
  // The exponent of the value, -16382, as for the smallest normal number.
  EXPECT_EQ(ilogb(pseudoDenormal), -16382);

  // Narrowed and widened as the real indefinite; a pseudo-denormal by its value.
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(pseudoInf)), u128(0xFFC00000u));
  EXPECT_EQ(softcheck::BitsOf(static_cast<double>(unnormal)), u128(0xFFF8000000000000ULL));
  // About 2^-16382 is far below half the smallest float subnormal, so it rounds to zero and only
  // the sign is left.
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(-pseudoDenormal)), u128(0x80000000u));
  EXPECT_EQ(SoftExt::ToBinary128(pseudoNaN), SoftExt::ToBinary128(indefinite));
  EXPECT_EQ(SoftExt::ToBinary128(pseudoDenormal), SoftExt::ToBinary128(P(1, kInt | 1)));
}

// The classes of encodings, canonical and not, as the x87 unit's comparisons draw them (held
// to the unit below, where there is one).
struct ClassRow {
  // The invalid encodings count as NaN here, and a pseudo-denormal as normal, since its value is
  // in the normal range. A zero is finite but not normal, and a true subnormal is finite and
  // neither normal nor zero.
  SoftExt x;
  bool nan, inf, finite, normal, zero;
};
// Shared by two tests, one for the SoftExt functions and one for the x87 unit, so a changed row
// must hold for both.
const ClassRow kClasses[] = {
    {one, false, false, true, true, false},
    {SoftExt::Zero(true), false, false, true, false, true},
    {maxSub, false, false, true, false, false},
    {inf, false, true, false, false, false},
    {indefinite, true, false, false, false, false},
    {P(0x7FFF, kInt | 1), true, false, false, false, false},   // signalling NaN
    {P(0, kInt | 5), false, false, true, true, false},         // pseudo-denormal
    {X(true, 0, kInt), false, false, true, true, false},       // pseudo-denormal, -2^-16382
    {P(0x3FFF, kInt >> 1), true, false, false, false, false},  // unnormal
    {P(1, 0), true, false, false, false, false},               // pseudo-zero
    {P(0x7FFF, 0), true, false, false, false, false},          // pseudo-infinity
    {X(true, 0x7FFF, 0x4000000000000001ULL), true, false, false, false, false},  // pseudo-NaN
};

TEST(SoftExt, Classification) {
  for (const ClassRow& r : kClasses) {
    EXPECT_EQ(isnan(r.x), r.nan) << Show(r.x);
    EXPECT_EQ(isinf(r.x), r.inf) << Show(r.x);
    EXPECT_EQ(isfinite(r.x), r.finite) << Show(r.x);
    EXPECT_EQ(isnormal(r.x), r.normal) << Show(r.x);
    EXPECT_EQ(IsZero(r.x), r.zero) << Show(r.x);
  }
}

// The 128-bit words the arithmetic works in (a pair of words where the compiler has no 128-bit
// type): products, carries and shifts across the middle, compared with values worked out by hand.
TEST(SoftExt, WideWords) {
  using W = SoftExt::Wide;
  // The complement is taken in 64 bits before widening, so max64 fills the low word and leaves the
  // high word zero, whereas ~W(0) has all 128 bits set. two64 is the reverse case: high word 1,
  // low word 0.
  const W max64 = ~std::uint64_t(0), two64 = W(1) << 64;
  struct Row {
    const char* what;
    W got, want;
  };
  // 2^128 does not fit the type, so the first row writes 2^128 - 2^65 + 1 as ~W(0) - 2^65 + 2,
  // with ~W(0) being 2^128 - 1.
  const Row rows[] = {
      {"(2^64 - 1)^2 = 2^128 - 2^65 + 1", max64 * max64, ~W(0) - (W(1) << 65) + 2},
      {"2^63 * 2^63", W(kInt) * kInt, W(1) << 126},
      {"(2^32 + 1)^2", W(0x100000001ULL) * 0x100000001ULL, (W(1) << 64) + (W(1) << 33) + 1},
      {"a carry into the high word", max64 + 1, two64},
      {"a borrow from it", two64 - 1, max64},
      {"modulo 2^128", ~W(0) + 2, W(1)},
      {"-1 widened", W(-1), ~W(0)},
      {"shift up across the middle", W(0x8000000000000001ULL) << 1, two64 + 2},
      {"shift down across it", (two64 | 2) >> 1, W(kInt) + 1},
      {"shift by 64 and more", (W(3) << 100) >> 99, W(6)},
      {"shift by 127", (W(1) << 127) >> 127, W(1)},
      {"product of the high words' parts", (W(0x123456789ULL) << 64) * 16,
       W(0x1234567890ULL) << 64},
  };
  for (const Row& r : rows) EXPECT_EQ(softcheck::Hex(r.got), softcheck::Hex(r.want)) << r.what;
  // The high word has to decide: max64 has the larger low word but is the smaller number.
  EXPECT_TRUE(two64 > max64 && max64 < two64 && two64 >= two64 && !(two64 < two64));
  EXPECT_TRUE(W(5) != W(6) && (W(1) << 64) != W(1));
  // Narrowing keeps the low word and drops the 7 above it.
  EXPECT_EQ(std::uint64_t((W(7) << 64) | 9), 9u);
  EXPECT_EQ(int((W(0x7FFF) << 64) >> 64), 0x7FFF);
  EXPECT_FALSE(bool(W(0)));
  // The low word is zero here, so a conversion to bool that looked at it alone would give false.
  EXPECT_TRUE(bool(W(1) << 64));
}

TEST(SoftExt, KnownNarrowing) {
  struct Row {
    const char* what;
    SoftExt x;
    float f;
    double d;
  };
  // Both columns are rounded straight from the 64-bit significand. In the second row, 1 + 2^-24 +
  // 2^-63 lies just above the float tie and gives 1 + 2^-23; a float made from the double, where
  // the 2^-63 is already gone, would see an exact tie and give 1.
  const Row rows[] = {
      {"1 + 2^-24: float tie to even", P(0x3FFF, kInt | 1ULL << 39), 1.0f, 1 + 0x1p-24},
      {"1 + 2^-24 + 2^-63: just above the float tie", P(0x3FFF, kInt | 1ULL << 39 | 1),
       1 + 0x1p-23f, 1 + 0x1p-24},
      {"1 + 2^-53: double tie to even", P(0x3FFF, kInt | 1ULL << 10), 1.0f, 1.0},
      {"1 + 3 2^-53: double tie to even, up", P(0x3FFF, kInt | 3ULL << 10), 1.0f, 1 + 0x1p-51},
      {"2^-150: the float tie below the smallest subnormal", P(0x3FFF - 150, kInt), 0.0f, 0x1p-150},
      {"2^-150 (1 + 2^-63): above it", P(0x3FFF - 150, kInt | 1), 0x1p-149f, 0x1p-150},
      {"3 2^-150: subnormal tie to even, up", P(0x3FFF - 149, 0xC000000000000000ULL), 0x1p-148f,
       0x3p-150},
      {"2^-1075 (1 + 2^-63)", P(0x3FFF - 1075, kInt | 1), 0.0f, 0x1p-1074},
      {"float max + half its last place: overflows", P(0x3FFF + 127, ~0ULL << 39),
       std::numeric_limits<float>::infinity(), 0x1.ffffffp127},
      {"-0", SoftExt::Zero(true), -0.0f, -0.0},
      {"-inf", -inf, -std::numeric_limits<float>::infinity(),
       -std::numeric_limits<double>::infinity()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(softcheck::BitsOf(static_cast<float>(r.x)), softcheck::BitsOf(r.f)) << r.what;
    EXPECT_EQ(softcheck::BitsOf(static_cast<double>(r.x)), softcheck::BitsOf(r.d)) << r.what;
  }
  // NaNs keep their sign and the leading payload bits, quieted.
  EXPECT_EQ(softcheck::BitsOf(static_cast<float>(X(true, 0x7FFF, 0x8000030000000001ULL))),
            u128(0xFFC00003u));
  EXPECT_EQ(softcheck::BitsOf(static_cast<double>(indefinite)), u128(0xFFF8000000000000ULL));
  // Widening moves the 23 fraction bits of the float to bits 40 to 62, so payload bit 0 lands on
  // bit 40, and the signalling NaN also gets the quiet bit, 62.
  EXPECT_BITS(SoftExt(softcheck::FromBitsOf<float>(0x7F800001u)), P(0x7FFF, 0xC000010000000000ULL));
}

// The words of the vector files: a case read back is the case written.
TEST(SoftExt, VectorLinesReadBack) {
  softcheck::Rng g{5};
  for (int i = 0; i < 2000; ++i) {
    // The remainder steps through the operations in turn, so lines of each form are written and
    // read back.
    const Case c = softcheck::RandomCase(g, Op(i % int(Op::kCount)));
    // Random bits rather than the true result: only the text is tested, and this exercises all 128
    // bits of the field.
    const u128 r = (u128(g.Next()) << 64) | g.Next();
    Case back{};
    u128 rb = 0;
    ASSERT_TRUE(softcheck::ParseLine(softcheck::Line(c, r).c_str(), back, rb))
        << softcheck::Line(c, r);
    EXPECT_TRUE(back.op == c.op && back.a == c.a && back.b == c.b && back.n == c.n &&
                back.c == c.c && back.d == c.d && rb == r)
        << softcheck::Line(c, r);
  }
  Case c{};
  u128 r;
  // Malformed lines must be refused, not read in part: a missing result, an unknown operation, a
  // stray character inside a number, and a last field that is no number. A line holds the
  // operation, a, b, n, for the product operations also c and d, and then the result. r stays
  // unset because nothing reads it.
  EXPECT_FALSE(softcheck::ParseLine("add 1 2 0", c, r));
  EXPECT_FALSE(softcheck::ParseLine("fma 1 2 0 3", c, r));
  EXPECT_FALSE(softcheck::ParseLine("add 1 2g 0 3", c, r));
  EXPECT_FALSE(softcheck::ParseLine("prodsum 1 2 0 3", c, r));  // the second product missing
  EXPECT_FALSE(softcheck::ParseLine("proddiff 1 2 0 3 4 x", c, r));
}

#if LDBL_MANT_DIG == 64
// Prints the case as a vector line with both results, for replay with the stress tool.
void ExpectSame(const Case& c, const char* where) {
  // Both functions return a 128-bit word whatever the operation, so this one comparison serves for
  // extended, float, double and integer results alike.
  const u128 want = softcheck::X87(c), got = softcheck::Soft(c);
  EXPECT_EQ(softcheck::Hex(got), softcheck::Hex(want)) << where << ": " << softcheck::Line(c, want);
}

// Every pair of the values where formats end and rounding turns, through every operation.
TEST(SoftExt, MatchesX87OnEdgeValues) {
  // With their negatives these are 80 values, hence 6400 ordered pairs below. Order matters, since
  // the choice between two NaNs and the sign of a result can depend on which operand comes first.
  std::vector<SoftExt> edges = {
      SoftExt::Zero(false), minSub, P(0, 2), P(0, 3), maxSub, P(0, 1ULL << 62), minNormal,
      P(1, kInt | 1), P(2, kInt), half, P(0x3FFE, ~0ULL), one, P(0x3FFF, kInt | 1),
      P(0x3FFF, kInt | 3), two, P(0x4000, 0xC000000000000000ULL), P(0x3FBF, kInt),
      P(0x3FBF, kInt | 1), P(0x3FBE, kInt), P(0x3FFF + 127, ~0ULL << 39), P(0x3FFF - 150, kInt),
      P(0x3FFF - 1075, kInt | 1), P(0x7FFE, kInt), maxFinite, P(0x7FBE, kInt), inf,
      P(0x7FFF, 0xC000000000000005ULL), P(0x7FFF, 0x8000000000000009ULL), indefinite,
      // pseudo-denormals: 2^-16382 (1 + 2^-63), the largest, 2^-16382
      P(0, kInt | 1), P(0, ~0ULL), P(0, kInt),
      // unnormals (the largest at exponent 1, a zero significand, a short one at exponent 5,
      // the largest at the top exponent), a pseudo-infinity, pseudo-NaNs
      P(1, ~kInt), P(0x3FFF, kInt >> 1), P(0x3FFF, 0), P(5, 0x000007FFFFFFFFFFULL),
      P(0x7FFE, ~kInt), P(0x7FFF, 0), P(0x7FFF, 0x4000000000000123ULL), P(0x7FFF, 1)};
  // The count is taken before the loop appends; a test against edges.size() would never end. The
  // negation yields a new value, so a reallocation in push_back cannot invalidate it.
  const std::size_t positive = edges.size();
  for (std::size_t i = 0; i < positive; ++i) edges.push_back(-edges[i]);
  // Besides small steps and the width of the significand, these reach the ends of the range:
  // -16445 takes 1 to the smallest subnormal, and -16446 takes it to half of that, a tie that goes
  // to zero.
  const int powers[] = {0, 1, -1, 64, -64, 16383, -16382, -16445, -16446, 32766, -32767};
  for (const SoftExt& a : edges) {
    const u128 wa = softcheck::Word(a);
    for (Op op : {Op::kSqrt, Op::kIlogb, Op::kToFloat, Op::kToDouble, Op::kToQuad})
      ExpectSame({op, wa, 0, 0, 0, 0}, "edge");
    for (int n : powers) ExpectSame({Op::kScalbn, wa, 0, n, 0, 0}, "edge");
    for (const SoftExt& b : edges) {
      const u128 wb = softcheck::Word(b);
      for (Op op : {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv, Op::kCmp})
        ExpectSame({op, wa, wb, 0, 0, 0}, "edge");
      // The pair beside products that cancel it, equal it, are zeros, or lie at the ends.
      const u128 second[][2] = {{wa, wb},
                                {wb, softcheck::Word(-a)},
                                {0, wb},
                                {softcheck::Word(-SoftExt::Zero(false)), wa},
                                {softcheck::Word(one), softcheck::Word(minNormal)},
                                {softcheck::Word(maxFinite), softcheck::Word(two)}};
      // With {wa, wb} the difference is a b - a b, and with {wb, -a} the sum is a b + b (-a). For
      // finite products both cancel exactly and must give +0, while the opposite operation doubles
      // the product and can overflow.
      for (const auto& cd : second)
        for (Op op : {Op::kProdSum, Op::kProdDiff})
          ExpectSame({op, wa, wb, 0, cd[0], cd[1]}, "edge");
    }
  }
}

// Four million seeded cases spread over every operation; the stress tool runs billions of them.
TEST(SoftExt, MatchesX87OnRandomCases) {
  constexpr std::uint64_t kSeed = 20261223, kCases = 4000000;
  long bad = 0;
  // Stops after 20 mismatches, so that a broken operation does not flood the log with up to four
  // million failures.
  for (std::uint64_t i = 0; i < kCases && bad < 20; ++i) {
    const Case c = softcheck::RandomCase(kSeed, i);
    // The words are compared first, and the case is run again through ExpectSame only when they
    // differ, which spares the building of text for each matching case.
    if (softcheck::Soft(c) != softcheck::X87(c)) {
      ++bad;
      ExpectSame(c, "random");
    }
  }
}

// On x86-64 the platform's long double is the x87 format: a bit copy, canonical encodings kept.
TEST(SoftExt, LongDoubleIsTheX87Format) {
  const long double values[] = {0.0L,        -0.0L,        1.0L,    -0x1p-16445L,
                                0x1p-16382L, 0x1.8p16383L, 1.0L / 3};
  for (long double v : values) {
    // The first check goes to SoftExt and back, the second looks at the bits in between; a pair of
    // conversions with errors that undo each other would pass the first alone.
    EXPECT_EQ(softcheck::W(static_cast<long double>(SoftExt(v))), softcheck::W(v));
    EXPECT_EQ(softcheck::Word(SoftExt(v)), softcheck::W(v));
  }
  // Every encoding is copied, the non-canonical ones too: the operations read them as the x87
  // unit does.
  for (const u128 w : {u128(kInt | 5), (u128(0x3FFF) << 64) | (kInt >> 1), u128(0xFFFF) << 64}) {
    // The low 64 bits of a word are the significand, the exponent is above them and the sign is
    // bit 79. The three words are thus a pseudo-denormal, an unnormal and a negative
    // pseudo-infinity, and neither direction may normalise or quiet them.
    EXPECT_EQ(softcheck::Word(SoftExt(softcheck::X(w))), w);
    EXPECT_EQ(softcheck::W(static_cast<long double>(softcheck::Ext(w))), w);
  }
}

// The classification above is the x87 unit's, for each encoding.
TEST(SoftExt, ClassificationIsTheX87Units) {
  for (const ClassRow& r : kClasses) {
    // The same 80 bits reinterpreted as a long double, not a converted value, so the invalid
    // encodings reach the unit intact.
    const long double v = softcheck::X(softcheck::Word(r.x));
    EXPECT_EQ(std::isnan(v), r.nan) << Show(r.x);
    EXPECT_EQ(std::isinf(v), r.inf) << Show(r.x);
    EXPECT_EQ(std::isfinite(v), r.finite) << Show(r.x);
    EXPECT_EQ(std::isnormal(v), r.normal) << Show(r.x);
    // The pseudo-zero row expects false here: despite its zero significand it is an invalid
    // operand, which compares unordered with 0.
    EXPECT_EQ(v == 0, r.zero) << Show(r.x);
  }
}
#endif

}  // namespace
