// Operation-by-operation comparison of SoftExt with the x87 unit: seeded random cases aimed at
// the places where rounding goes wrong, the same case computed both ways, and a text encoding
// of cases and results that does not depend on the long double format (an extended value is
// its sign and exponent word and its 64-bit significand).
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "svd/soft_ext.h"

namespace softcheck {

using u128 = SoftExt::Wide;

enum class Op {
  kAdd,
  kSub,
  kMul,
  kDiv,
  kSqrt,
  kScalbn,
  kIlogb,
  kCmp,
  kFromFloat,
  kFromDouble,
  kToFloat,
  kToDouble,
  kFromQuad,
  kToQuad,
  kProdSum,   // (a * b) + (c * d), SoftExt::SumOfProducts
  kProdDiff,  // (a * b) - (c * d)
  kCount
};
inline const char* Name(Op op) {
  static const char* const names[] = {"add",      "sub",    "mul",     "div",     "sqrt", "scalbn",
                                      "ilogb",    "cmp",    "fromf",   "fromd",   "tof",  "tod",
                                      "fromquad", "toquad", "prodsum", "proddiff"};
  return names[int(op)];
}

// Operands and result as words: an extended value is (sign and exponent) << 64 | significand;
// float, double and binary128 values are their bits; ilogb and the comparison mask are integers.
struct Case {
  Op op;
  u128 a, b;  // b: second operand of add .. div and cmp
  int n;      // the power of two of scalbn
  u128 c, d;  // the second product of prodsum and proddiff
};
inline bool FourOperands(Op op) { return op == Op::kProdSum || op == Op::kProdDiff; }

inline SoftExt Ext(u128 w) {
  return SoftExt::FromBits(((w >> 79) & 1) != 0, int((w >> 64) & 0x7FFF), std::uint64_t(w));
}
inline u128 Word(SoftExt x) { return (u128(x.se) << 64) | x.m; }

// splitmix64: small, seedable, and the same sequence on every platform.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return int(Next() % std::uint64_t(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
};

constexpr int kBias = 16383, kTop = 0x7FFE;  // biased exponent of 1 and of the largest finite
constexpr std::uint64_t kInt = 1ULL << 63;

// Significand patterns that put ties, near-ties and long carries at every rounding position.
inline std::uint64_t Significand(Rng& g) {
  const int k = g.Below(64);
  const std::uint64_t r = g.Next();
  switch (g.Below(9)) {
    case 0:
      return kInt | (r << k);  // few significant bits: exact products, exact sums
    case 1:
      return kInt | (~0ULL >> k);  // a run of ones: carries
    case 2:
      return kInt | ((r >> k) << k) | (1ULL << k >> 1);  // a lone bit below a random head
    case 3:
      return kInt | ((r >> k) << k) | ((1ULL << k >> 1) - (k > 1 ? 1 : 0));  // just below that
    case 4:
      return g.Below(2) ? kInt : ~0ULL;
    case 5:
      return kInt | 1 | (std::uint64_t(g.Below(2)) << 62);
    default:
      return kInt | r;
  }
}

// The value with biased exponent e (as if unbounded) and significand m: e below 1 shifts the
// significand into the subnormals (or to zero), e above the top gives infinity.
inline u128 Make(bool neg, int e, std::uint64_t m) {
  const u128 sign = u128(neg) << 79;
  if (e > kTop) return sign | (u128(0x7FFF) << 64) | kInt;
  if (e < 1) {
    const int sh = 1 - e;
    return sign | (sh < 64 ? m >> sh : 0);
  }
  return sign | (u128(e) << 64) | m;
}

inline u128 NaN(Rng& g) {
  std::uint64_t pay = g.Next() >> 1;  // bit 62 random: quiet or signalling
  if ((pay & ~(1ULL << 62)) == 0 && g.Below(2)) pay |= 1;
  if (pay == 0) pay = 1;  // not infinity
  return (u128(g.Below(2)) << 79) | (u128(0x7FFF) << 64) | kInt | pay;
}

// A biased exponent from the regions that matter: anywhere, near 1, near the bottom and the top.
inline int Exponent(Rng& g) {
  switch (g.Below(5)) {
    case 0:
      return g.Between(-70, kTop + 2);
    case 1:
      return kBias + g.Between(-80, 80);
    case 2:
      return g.Between(-66, 70);
    case 3:
      return kTop + g.Between(-70, 2);
    default:
      return kBias + g.Between(-3000, 3000);
  }
}

// Encodings that no operation produces: pseudo-denormals (the integer bit set at exponent 0,
// numbers of the normal range), and unnormals (zero significands among them), pseudo-infinities
// and pseudo-NaNs, which the x87 unit rejects as invalid operands.
inline u128 NonCanonical(Rng& g) {
  const u128 sign = u128(g.Below(2)) << 79;
  const std::uint64_t frac = Significand(g) & ~kInt;
  switch (g.Below(4)) {
    case 0:
      return sign | kInt | frac;
    case 1: {
      const int e = Exponent(g);
      return sign | (u128(e < 1 ? 1 : e > kTop ? kTop : e) << 64) | (frac >> g.Below(64));
    }
    case 2:
      return sign | (u128(0x7FFF) << 64);
    default:
      return sign | (u128(0x7FFF) << 64) | (frac ? frac : 1);
  }
}

// Canonical: the integer bit set exactly at the non-zero exponents.
inline bool IsCanonical(u128 w) {
  return (((w >> 64) & 0x7FFF) != 0) == ((std::uint64_t(w) & kInt) != 0);
}
// The encoding of the same value that the operations produce: a pseudo-denormal as the normal
// number.
inline u128 Canonical(u128 w) {
  const bool pseudoDenormal = ((w >> 64) & 0x7FFF) == 0 && (std::uint64_t(w) & kInt) != 0;
  return pseudoDenormal ? w | (u128(1) << 64) : w;
}

inline u128 Special(Rng& g) {
  switch (g.Below(6)) {
    case 5:
      return NonCanonical(g);
    case 0:
      return NaN(g);
    case 1:
      return Make(g.Below(2), kTop + 1, 0);  // infinity
    case 2:
      return u128(g.Below(2)) << 79;  // zero
    case 3:
      return Make(g.Below(2), g.Between(-64, 0), Significand(g));  // subnormal or zero
    default:
      return Make(g.Below(2), g.Below(2) ? 1 : kTop, Significand(g));
  }
}

inline u128 Operand(Rng& g) {
  if (g.Below(16) == 0) return Special(g);
  return Make(g.Below(2), Exponent(g), Significand(g));
}

// The finite value d steps of the last place away from the finite, canonical w (same sign),
// stopping at zero and at the largest finite value.
inline u128 Neighbour(u128 w, int d) {
  const u128 sign = w & (u128(1) << 79);
  // For canonical encodings (exponent, significand without its integer bit) counts the values.
  std::uint64_t e = std::uint64_t(w >> 64) & 0x7FFF, m = std::uint64_t(w);
  if (e == 0x7FFF) return w;
  u128 k = (u128(e) << 63) + (e == 0 ? m : m & ~kInt);
  const u128 last = (u128(kTop) << 63) + ~kInt;
  if (d < 0) k = k > u128(-d) ? k - u128(-d) : 0;
  if (d > 0) k = last - k > u128(d) ? k + u128(d) : last;
  e = std::uint64_t(k >> 63);
  m = std::uint64_t(k) & ~kInt;
  if (e != 0) return sign | (u128(e) << 64) | kInt | m;
  return sign | m;
}

// A second operand tied to the first so that sums cancel, products and quotients land at the
// ends of the range, or comparisons meet equal neighbours.
inline u128 Partner(Rng& g, u128 a) {
  const int ea = int((a >> 64) & 0x7FFF);
  const bool neg = g.Below(2);
  const int d = g.Between(-70, 70);
  switch (g.Below(8)) {
    case 0:
      return Operand(g);
    case 1:
    case 2:
      return Make(neg, ea + d, Significand(g));
    case 3:  // product near the top or the bottom
      return Make(neg, (g.Below(2) ? kTop : 1) + kBias - ea + d, Significand(g));
    case 4:  // quotient near the top or the bottom
      return Make(neg, ea - (g.Below(2) ? kTop : 1) + kBias + d, Significand(g));
    case 5:  // a neighbour: exact or nearly exact cancellation
      return Neighbour(a, g.Between(-2, 2)) ^ (u128(neg) << 79);
    case 6:
      return a ^ (u128(neg) << 79);
    default:
      return Special(g);
  }
}

inline std::uint32_t FloatBits(Rng& g) {
  const std::uint32_t s = std::uint32_t(g.Below(2)) << 31, f = std::uint32_t(g.Next()) >> 9;
  switch (g.Below(5)) {
    case 0:
      return s | (0xFFu << 23) | (g.Below(2) ? 0 : f);  // infinity or NaN
    case 1:
      return s | (g.Below(3) ? f >> g.Below(23) : 0);  // subnormal or zero
    default:
      return s | (std::uint32_t(g.Below(255)) << 23) | f;
  }
}
inline std::uint64_t DoubleBits(Rng& g) {
  const std::uint64_t s = std::uint64_t(g.Below(2)) << 63, f = g.Next() >> 12;
  switch (g.Below(5)) {
    case 0:
      return s | (0x7FFULL << 52) | (g.Below(2) ? 0 : f);
    case 1:
      return s | (g.Below(3) ? f >> g.Below(52) : 0);
    default:
      return s | (std::uint64_t(g.Below(2047)) << 52) | f;
  }
}
// binary128 values around the extended range and its subnormals, with fractions that tie or
// nearly tie at the 64th significant bit.
inline u128 QuadBits(Rng& g) {
  const u128 s = u128(g.Below(2)) << 127;
  u128 f = ((u128(g.Next()) << 64) | g.Next()) & ((u128(1) << 112) - 1);
  const int k = g.Between(40, 112);
  if (g.Below(2)) f = ((f >> k) << k) | (((u128(1) << k) >> 1) + u128(g.Between(-1, 1)));
  f &= (u128(1) << 112) - 1;
  int e;
  switch (g.Below(5)) {
    case 0:  // infinity or NaN
      e = 0x7FFF;
      if (g.Below(2)) f = 0;
      break;
    case 1:  // the extended subnormals and below, down to zero (binary128 subnormals)
      e = 0;
      f >>= g.Between(40, 112);
      if (g.Below(2))  // a tie or near tie at the subnormals' last place, 2^49 binary128 units
        f = ((f >> 49) << 49) | ((u128(1) << 48) + u128(g.Between(-1, 1)));
      break;
    case 2:
      e = kTop + g.Between(-3, 1);
      break;
    default:
      e = g.Between(1, 0x7FFE);
  }
  return s | (u128(e) << 112) | f;
}

// An extended value near the range of a narrower format with p-bit significands and exponent
// bias b.
inline u128 NarrowOperand(Rng& g, int p, int b) {
  if (g.Below(8) == 0) return Operand(g);
  const int e = kBias + (g.Below(2) ? g.Between(-b - p - 3, -b + 3) : g.Between(b - 3, b + 2));
  std::uint64_t m = Significand(g);
  if (g.Below(2)) {  // a tie, or a near tie, at the narrow format's rounding point (or below it)
    const int k = 64 - p - 1 + g.Between(0, p);
    m = ((m >> k) << k) | ((1ULL << k >> 1) + std::uint64_t(g.Between(-1, 1)));
    m |= kInt;
  }
  return Make(g.Below(2), e, m);
}

inline Case RandomCase(Rng& g, Op op);

// Case i of a seeded run: each case has a generator of its own, so a failure is replayed from
// its seed and index alone, whatever the number of threads.
inline Case RandomCase(std::uint64_t seed, std::uint64_t i) {
  Rng g{seed * 0xD1B54A32D192ED03ULL + i};
  g.Next();
  return RandomCase(g, Op(i % std::uint64_t(Op::kCount)));
}

inline Case RandomCase(Rng& g, Op op) {
  Case c{op, 0, 0, 0, 0, 0};
  switch (op) {
    case Op::kProdSum:
    case Op::kProdDiff: {
      // The second product independent of the first, or nearly equal to it (the sum or the
      // difference cancels, ties, or carries), or the same product commuted, or a zero.
      c.a = Operand(g);
      c.b = Partner(g, c.a);
      const u128 sign = u128(g.Below(2)) << 79;
      switch (g.Below(5)) {
        case 0:
        case 1:
          c.c = Operand(g);
          c.d = Partner(g, c.c);
          break;
        case 2:
          c.c = Neighbour(c.a, g.Between(-2, 2)) ^ sign;
          c.d = Neighbour(c.b, g.Between(-2, 2));
          break;
        case 3:
          c.c = c.b ^ sign;
          c.d = c.a;
          break;
        default:
          c.c = g.Below(2) ? sign : Operand(g);
          c.d = g.Below(2) ? Operand(g) : u128(g.Below(2)) << 79;
      }
      break;
    }
    case Op::kFromFloat:
      c.a = FloatBits(g);
      break;
    case Op::kFromDouble:
      c.a = DoubleBits(g);
      break;
    case Op::kToFloat:
      c.a = NarrowOperand(g, 24, 127);
      break;
    case Op::kToDouble:
      c.a = NarrowOperand(g, 53, 1023);
      break;
    case Op::kFromQuad:
      c.a = QuadBits(g);
      break;
    case Op::kSqrt:
      c.a = Operand(g);
      if (g.Below(4)) c.a &= ~(u128(1) << 79);  // mostly non-negative
      if (g.Below(4) == 0) {  // an exact square and its neighbours: the root's last steps
        const std::uint64_t r = std::uint64_t(g.Next() >> 32) | (1ULL << 31), sq = r * r;
        const int z = __builtin_clzll(sq);
        c.a = Neighbour(Make(false, Exponent(g), sq << z), g.Between(-2, 2));
      }
      break;
    case Op::kScalbn: {
      c.a = Operand(g);
      const int ea = int((c.a >> 64) & 0x7FFF);
      switch (g.Below(4)) {
        case 0:
          c.n = g.Between(-70, 70);
          break;
        case 1:
          c.n = g.Between(-40000, 40000);
          break;
        case 2:
          c.n = int(g.Next());
          break;
        default:  // to the ends of the range
          c.n = (g.Below(2) ? kTop : 1) - ea + g.Between(-66, 3);
      }
      break;
    }
    default:
      c.a = Operand(g);
      c.b = Partner(g, c.a);
  }
  return c;
}

constexpr u128 kIlogbZero = u128(1) << 100, kIlogbNaN = u128(1) << 101;

// ilogb's result for zero and NaN are the platform's macros; words name them.
inline u128 IlogbWord(int r, bool zero, bool nan) {
  if (zero && r == FP_ILOGB0) return kIlogbZero;
  if (nan && r == FP_ILOGBNAN) return kIlogbNaN;
  return std::uint32_t(r);
}
template <class T>
u128 CmpMask(T a, T b) {
  return u128(a < b) | u128(a <= b) << 1 | u128(a == b) << 2 | u128(a != b) << 3 |
         u128(a > b) << 4 | u128(a >= b) << 5;
}
template <class T>
u128 BitsOf(T x) {
  u128 w = 0;
  std::memcpy(&w, &x, sizeof x);
  return w;
}
template <class T>
T FromBitsOf(u128 w) {
  T x;
  std::memcpy(&x, &w, sizeof x);
  return x;
}

// Per type: an operand from its word, a result as its word, and what the type spells its own way.
struct SoftOps {
  using T = SoftExt;
  static T From(u128 w) { return Ext(w); }
  static u128 Of(T x) { return Word(x); }
  static T FromQuad(u128 q) { return SoftExt::FromBinary128(q); }
  static u128 ToQuad(T x) { return SoftExt::ToBinary128(x); }
  static bool Zero(T x) { return IsZero(x); }
  static bool NaN(T x) { return isnan(x); }
  static T ProductSum(T a, T b, T c, T d) { return SoftExt::SumOfProducts(a, b, c, d, false); }
  static T ProductDifference(T a, T b, T c, T d) {
    return SoftExt::SumOfProducts(a, b, c, d, true);
  }
};

#if LDBL_MANT_DIG == 64
// The x87 unit (x86-64, where long double is the x87 format).
inline long double X(u128 w) {
  long double x = 0;
  const std::uint64_t m = std::uint64_t(w);
  const std::uint16_t se = std::uint16_t(w >> 64);
  std::memcpy(&x, &m, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &se, 2);
  return x;
}
inline u128 W(long double x) {
  std::uint64_t m;
  std::uint16_t se;
  std::memcpy(&m, &x, 8);
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
  return (u128(se) << 64) | m;
}
struct X87Ops {
  using T = long double;
  static T From(u128 w) { return X(w); }
  static u128 Of(T x) { return W(x); }
  static T FromQuad(u128 q) { return static_cast<T>(FromBitsOf<__float128>(q)); }
  // The compiler's conversion takes the fields of a non-canonical encoding as they are; the
  // x87 unit's product by 1 (which the compiler must not fold) reads such an operand instead.
  static u128 ToQuad(T x) {
    static volatile T one = 1;
    return BitsOf(static_cast<__float128>(IsCanonical(W(x)) ? x : x * one));
  }
  static bool Zero(T x) { return x == 0; }
  static bool NaN(T x) { return std::isnan(x); }
  // Each its own expression: behind one selection clang++ computes the difference as the sum of
  // the negated product, which gives a NaN subtrahend the other sign.
  static T ProductSum(T a, T b, T c, T d) { return a * b + c * d; }
  static T ProductDifference(T a, T b, T c, T d) { return a * b - c * d; }
};
#endif

// The case computed in Ops::T; the functions of SoftExt are found by argument-dependent lookup.
template <class Ops>
u128 Compute(const Case& c) {
  using T = typename Ops::T;
  using std::ilogb;
  using std::scalbn;
  using std::sqrt;
  const T a = Ops::From(c.a), b = Ops::From(c.b);
  switch (c.op) {
    case Op::kProdSum:
      return Ops::Of(Ops::ProductSum(a, b, Ops::From(c.c), Ops::From(c.d)));
    case Op::kProdDiff:
      return Ops::Of(Ops::ProductDifference(a, b, Ops::From(c.c), Ops::From(c.d)));
    case Op::kAdd:
      return Ops::Of(a + b);
    case Op::kSub:
      return Ops::Of(a - b);
    case Op::kMul:
      return Ops::Of(a * b);
    case Op::kDiv:
      return Ops::Of(a / b);
    case Op::kSqrt:
      return Ops::Of(sqrt(a));
    case Op::kScalbn:
      return Ops::Of(scalbn(a, c.n));
    case Op::kIlogb:
      return IlogbWord(ilogb(a), Ops::Zero(a), Ops::NaN(a));
    case Op::kCmp:
      return CmpMask(a, b);
    case Op::kFromFloat:
      return Ops::Of(T(FromBitsOf<float>(c.a)));
    case Op::kFromDouble:
      return Ops::Of(T(FromBitsOf<double>(c.a)));
    case Op::kToFloat:
      return BitsOf(static_cast<float>(a));
    case Op::kToDouble:
      return BitsOf(static_cast<double>(a));
    case Op::kFromQuad:
      return Ops::Of(Ops::FromQuad(c.a));
    case Op::kToQuad:
      return Ops::ToQuad(a);
    default:
      return 0;
  }
}

inline u128 Soft(const Case& c) { return Compute<SoftOps>(c); }
#if LDBL_MANT_DIG == 64
inline u128 X87(const Case& c) { return Compute<X87Ops>(c); }
#endif

// One case per line: name, operands and result in hexadecimal.
inline std::string Hex(u128 w) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%llx%016llx", static_cast<unsigned long long>(w >> 64),
                static_cast<unsigned long long>(std::uint64_t(w)));
  const char* p = buf;
  while (p[0] == '0' && p[1]) ++p;
  return p;
}
inline bool ParseHex(const char* s, u128& w) {
  w = 0;
  if (!*s) return false;
  for (; *s; ++s) {
    const char ch = *s;
    const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    if (d < 0 || (w >> 124)) return false;
    w = (w << 4) | unsigned(d);
  }
  return true;
}
// The operations of four operands append the second product's two.
inline std::string Line(const Case& c, u128 result) {
  std::string line = std::string(Name(c.op)) + ' ' + Hex(c.a) + ' ' + Hex(c.b) + ' ' +
                     std::to_string(c.n) + ' ' + Hex(result);
  if (FourOperands(c.op)) line += ' ' + Hex(c.c) + ' ' + Hex(c.d);
  return line;
}
inline bool ParseLine(const char* text, Case& c, u128& result) {
  char name[16], a[40], b[40], r[40], x[40], y[40];
  int n;
  const int got = std::sscanf(text, "%15s %39s %39s %d %39s %39s %39s", name, a, b, &n, r, x, y);
  if (got < 5) return false;
  for (int i = 0; i < int(Op::kCount); ++i)
    if (std::strcmp(name, Name(Op(i))) == 0) {
      c.op = Op(i);
      c.n = n;
      c.c = c.d = 0;
      if (FourOperands(c.op) && (got != 7 || !ParseHex(x, c.c) || !ParseHex(y, c.d))) return false;
      return ParseHex(a, c.a) && ParseHex(b, c.b) && ParseHex(r, result);
    }
  return false;
}

}  // namespace softcheck
