#include "svd/soft_ext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/softext/soft_ext_check.h"

namespace {

using softcheck::Case;
using softcheck::Op;
using softcheck::u128;

constexpr std::uint64_t kInt = 1ULL << 63;

SoftExt X(bool neg, int e, std::uint64_t m) { return SoftExt::FromBits(neg, e, m); }
SoftExt P(int e, std::uint64_t m) { return X(false, e, m); }  // positive, biased exponent e

std::string Show(SoftExt x) { return softcheck::Hex(softcheck::Word(x)); }

#define EXPECT_BITS(got, want) EXPECT_EQ(Show(got), Show(want))

const SoftExt one = P(0x3FFF, kInt), two = P(0x4000, kInt), half = P(0x3FFE, kInt);
const SoftExt minSub = P(0, 1), maxSub = P(0, ~kInt), minNormal = P(1, kInt);
const SoftExt maxFinite = P(0x7FFE, ~0ULL), inf = SoftExt::Inf(false);
const SoftExt indefinite = X(true, 0x7FFF, 0xC000000000000000ULL);

// Results whose bits follow from the arithmetic itself: ties to even at the last place and at
// the subnormal last place, the sticky bit, exact cancellation, overflow, the x87's NaNs, and
// quotients and roots worked out in exact integer arithmetic.
TEST(SoftExt, KnownResults) {
  struct Row {
    const char* what;
    SoftExt got, want;
  };
  const SoftExt qnan = P(0x7FFF, 0xC000000000000005ULL), snan = P(0x7FFF, 0x8000000000000009ULL);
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
  for (const Row& r : rows) EXPECT_BITS(r.got, r.want) << r.what;
}

TEST(SoftExt, KnownNarrowing) {
  struct Row {
    const char* what;
    SoftExt x;
    float f;
    double d;
  };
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
  EXPECT_BITS(SoftExt(softcheck::FromBitsOf<float>(0x7F800001u)), P(0x7FFF, 0xC000010000000000ULL));
}

// The words of the vector files: a case read back is the case written.
TEST(SoftExt, VectorLinesReadBack) {
  softcheck::Rng g{5};
  for (int i = 0; i < 2000; ++i) {
    const Case c = softcheck::RandomCase(g, Op(i % int(Op::kCount)));
    const u128 r = (u128(g.Next()) << 64) | g.Next();
    Case back{};
    u128 rb = 0;
    ASSERT_TRUE(softcheck::ParseLine(softcheck::Line(c, r).c_str(), back, rb))
        << softcheck::Line(c, r);
    EXPECT_TRUE(back.op == c.op && back.a == c.a && back.b == c.b && back.n == c.n && rb == r)
        << softcheck::Line(c, r);
  }
  Case c{};
  u128 r;
  EXPECT_FALSE(softcheck::ParseLine("add 1 2 0", c, r));
  EXPECT_FALSE(softcheck::ParseLine("fma 1 2 0 3", c, r));
  EXPECT_FALSE(softcheck::ParseLine("add 1 2g 0 3", c, r));
}

#if LDBL_MANT_DIG == 64
// Prints the case as a vector line with both results, for replay with the stress tool.
void ExpectSame(const Case& c, const char* where) {
  const u128 want = softcheck::X87(c), got = softcheck::Soft(c);
  EXPECT_EQ(softcheck::Hex(got), softcheck::Hex(want)) << where << ": " << softcheck::Line(c, want);
}

// Every pair of the values where formats end and rounding turns, through every operation.
TEST(SoftExt, MatchesX87OnEdgeValues) {
  std::vector<SoftExt> edges = {SoftExt::Zero(false),
                                minSub,
                                P(0, 2),
                                P(0, 3),
                                maxSub,
                                P(0, 1ULL << 62),
                                minNormal,
                                P(1, kInt | 1),
                                P(2, kInt),
                                half,
                                P(0x3FFE, ~0ULL),
                                one,
                                P(0x3FFF, kInt | 1),
                                P(0x3FFF, kInt | 3),
                                two,
                                P(0x4000, 0xC000000000000000ULL),
                                P(0x3FBF, kInt),
                                P(0x3FBF, kInt | 1),
                                P(0x3FBE, kInt),
                                P(0x3FFF + 127, ~0ULL << 39),
                                P(0x3FFF - 150, kInt),
                                P(0x3FFF - 1075, kInt | 1),
                                P(0x7FFE, kInt),
                                maxFinite,
                                P(0x7FBE, kInt),
                                inf,
                                P(0x7FFF, 0xC000000000000005ULL),
                                P(0x7FFF, 0x8000000000000009ULL),
                                indefinite};
  const std::size_t positive = edges.size();
  for (std::size_t i = 0; i < positive; ++i) edges.push_back(-edges[i]);
  const int powers[] = {0, 1, -1, 64, -64, 16383, -16382, -16445, -16446, 32766, -32767};
  for (const SoftExt& a : edges) {
    const u128 wa = softcheck::Word(a);
    for (Op op : {Op::kSqrt, Op::kIlogb, Op::kToFloat, Op::kToDouble, Op::kToQuad})
      ExpectSame({op, wa, 0, 0}, "edge");
    for (int n : powers) ExpectSame({Op::kScalbn, wa, 0, n}, "edge");
    for (const SoftExt& b : edges)
      for (Op op : {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv, Op::kCmp})
        ExpectSame({op, wa, softcheck::Word(b), 0}, "edge");
  }
}

// Four million seeded cases spread over every operation; the stress tool runs billions of them.
TEST(SoftExt, MatchesX87OnRandomCases) {
  constexpr std::uint64_t kSeed = 20261223, kCases = 4000000;
  long bad = 0;
  for (std::uint64_t i = 0; i < kCases && bad < 20; ++i) {
    const Case c = softcheck::RandomCase(kSeed, i);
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
    EXPECT_EQ(softcheck::W(static_cast<long double>(SoftExt(v))), softcheck::W(v));
    EXPECT_EQ(softcheck::Word(SoftExt(v)), softcheck::W(v));
  }
  // A pseudo-denormal has the value of the normal number with the same significand; the x87
  // rejects unnormals as invalid operands.
  EXPECT_BITS(SoftExt(softcheck::X(u128(kInt | 5))), P(1, kInt | 5));
  EXPECT_BITS(SoftExt(softcheck::X((u128(0x3FFF) << 64) | (kInt >> 1))), indefinite);
}
#endif

}  // namespace
