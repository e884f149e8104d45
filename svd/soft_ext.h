// SoftExt: the x87 extended format (sign, 15-bit exponent, 64-bit significand with an explicit
// integer bit) computed in integer arithmetic, bit for bit as the x87 unit computes it with
// precision control at 64 bits, rounding to nearest even and every exception masked.
//
// Values. Normal numbers m * 2^(E - 16446) with biased exponent E in 1..0x7FFE and bit 63 of m
// set; gradual underflow down to 2^-16445 (E = 0, bit 63 clear); signed zeros, infinities and
// NaNs. Every operation rounds its exact result once, to nearest even, into this set: a result
// below 2^-16382 is rounded directly at the subnormal position (the x87 registers have the
// memory format's exponent range, so there is no second rounding), a rounding that carries into
// 2^-16382 gives the normal number, and a result beyond the largest finite value is infinite.
// No operation produces a pseudo-denormal, unnormal, pseudo-infinity or pseudo-NaN.
//
// Operands may be any of the 2^80 encodings, and every operation below gives for each of them
// what the x87 unit gives: a pseudo-denormal (integer bit set at exponent 0) is the normal
// number of its value; an unnormal, pseudo-infinity or pseudo-NaN (integer bit clear at a
// non-zero exponent) is an invalid operand. Such an operand makes the result of an arithmetic
// operation, a square root or scalbn the real indefinite (below), even beside a NaN, and its
// conversion to float, double or binary128 that of the real indefinite; it compares unordered
// with everything, ilogb takes it as a NaN, and the classification functions call it a NaN, as
// the x87 unit's comparisons do.
//
// NaNs follow the x87 unit, so that a NaN that reaches an output carries the x87's bits:
//   - an invalid operation on non-NaN operands (inf - inf, 0 * inf, 0 / 0, inf / inf, the root
//     of a negative number) gives the "real indefinite": sign set, significand 0xC000...0;
//   - a NaN operand is passed on quieted (bit 62 set), sign and payload kept; a subtraction
//     does not negate a NaN subtrahend;
//   - of two NaN operands a quiet one wins over a signalling one; between two of one kind the
//     larger significand wins, and with equal significands the positive one;
//   - a NaN converted to float or double keeps its sign and the leading bits of its payload,
//     quieted; a float or double NaN converted to SoftExt keeps sign and payload, quieted.
// Negation and fabs change only the sign bit, of NaNs and invalid operands too.
//
// SumOfProducts(a, b, c, d, sub) is (a * b) + (c * d), or (a * b) - (c * d) with sub, bit for bit.
//
// Conversions from float and double are exact; to float and double they round once, to nearest
// even, gradual underflow included. A binary128 value (the long double of aarch64 Linux) holds
// every SoftExt exactly (an operand read as above); the other way it rounds once. On x86-64,
// long double is the x87 format and the conversions copy the bits, of every encoding.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The common case of each operation (normal operands, or a zero beside a normal number or a
// zero; a normal result) is forced inline into its caller, so that a loop of operations is one
// stretch of integer code; everything else (subnormals, infinities, NaNs, non-canonical
// encodings, results outside the normal range) is a call, kept out of the loops.
#if defined(__GNUC__)
#define CSVD_SOFT_EXT_HOT [[gnu::always_inline]]
#define CSVD_SOFT_EXT_COLD [[gnu::noinline, gnu::cold]]
#define CSVD_SOFT_EXT_LIKELY(x) __builtin_expect(static_cast<bool>(x), 1)
#elif defined(_MSC_VER)
#define CSVD_SOFT_EXT_HOT
#define CSVD_SOFT_EXT_COLD __declspec(noinline)
#define CSVD_SOFT_EXT_LIKELY(x) (x)
#else
#define CSVD_SOFT_EXT_HOT
#define CSVD_SOFT_EXT_COLD
#define CSVD_SOFT_EXT_LIKELY(x) (x)
#endif

class SoftExt {
 public:
  // The 128-bit unsigned integer the arithmetic works in: the compiler's own where it has one,
  // else (or with CSVD_SOFT_EXT_PORTABLE defined, to check this path where it has one) a pair
  // of 64-bit words whose products are formed from 32-bit halves, with the one division the
  // arithmetic needs written out (Divide). Both give the same bits.
#if defined(__SIZEOF_INT128__) && !defined(CSVD_SOFT_EXT_PORTABLE)
  __extension__ typedef unsigned __int128 Wide;
#else
  struct Wide {
    std::uint64_t lo, hi;  // in the memory order of a little-endian 128-bit integer

    Wide() = default;  // trivial, as the built-in type: uninitialized
    // From any integer, as the conversion to an unsigned 128-bit type: negative ones wrap.
    template <class T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
    constexpr Wide(T v)  // implicit, as for the built-in type
        : lo(static_cast<std::uint64_t>(v)),
          hi(std::is_signed<T>::value ? 0 - (static_cast<std::uint64_t>(v) >> 63) : 0) {}
    static constexpr Wide Of(std::uint64_t h, std::uint64_t l) {
      Wide w{};
      w.lo = l;
      w.hi = h;
      return w;
    }
    // To a narrower integer: the low bits, as for the built-in type.
    template <class T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                      int>::type = 0>
    explicit constexpr operator T() const {
      return static_cast<T>(lo);
    }
    explicit constexpr operator bool() const { return (lo | hi) != 0; }

    // The full product of two words, from four products of 32-bit halves.
    static constexpr Wide Product(std::uint64_t a, std::uint64_t b) {
      constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
      const std::uint64_t a0 = a & kHalf, a1 = a >> 32, b0 = b & kHalf, b1 = b >> 32;
      const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
      const std::uint64_t mid = (p00 >> 32) + (p01 & kHalf) + (p10 & kHalf);  // < 3 2^32
      return Of(p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & kHalf));
    }

    friend constexpr Wide operator+(Wide a, Wide b) {
      const std::uint64_t low = a.lo + b.lo;
      return Of(a.hi + b.hi + (low < a.lo ? 1 : 0), low);
    }
    friend constexpr Wide operator-(Wide a, Wide b) {
      return Of(a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo);
    }
    friend constexpr Wide operator*(Wide a, Wide b) {  // modulo 2^128
      const Wide p = Product(a.lo, b.lo);
      return Of(p.hi + a.lo * b.hi + a.hi * b.lo, p.lo);
    }
    // Shifts by 0 .. 127, as for the built-in type. Without a branch on the count (the rounding
    // shifts by counts that vary with the operands): the shift by k = n mod 64 in both words,
    // the bits crossing the middle moved in two steps so that no count reaches 64, then the
    // words moved over by one where n >= 64.
    friend constexpr Wide operator<<(Wide a, int n) {
      const int k = n & 63;
      const std::uint64_t h = (a.hi << k) | ((a.lo >> 1) >> (63 - k)), l = a.lo << k;
      const bool over = n >= 64;
      return Of(over ? l : h, over ? 0 : l);
    }
    friend constexpr Wide operator>>(Wide a, int n) {
      const int k = n & 63;
      const std::uint64_t l = (a.lo >> k) | ((a.hi << 1) << (63 - k)), h = a.hi >> k;
      const bool over = n >= 64;
      return Of(over ? 0 : h, over ? h : l);
    }
    friend constexpr Wide operator&(Wide a, Wide b) { return Of(a.hi & b.hi, a.lo & b.lo); }
    friend constexpr Wide operator|(Wide a, Wide b) { return Of(a.hi | b.hi, a.lo | b.lo); }
    friend constexpr Wide operator^(Wide a, Wide b) { return Of(a.hi ^ b.hi, a.lo ^ b.lo); }
    friend constexpr Wide operator~(Wide a) { return Of(~a.hi, ~a.lo); }
    friend constexpr bool operator==(Wide a, Wide b) {
      return ((a.lo ^ b.lo) | (a.hi ^ b.hi)) == 0;
    }
    friend constexpr bool operator!=(Wide a, Wide b) { return !(a == b); }
    friend constexpr bool operator<(Wide a, Wide b) {  // the borrow of a - b, without a branch
      const std::uint64_t borrow = a.lo < b.lo ? 1 : 0;
      return (int(a.hi < b.hi) | (int(a.hi == b.hi) & int(borrow))) != 0;
    }
    friend constexpr bool operator>(Wide a, Wide b) { return b < a; }
    friend constexpr bool operator<=(Wide a, Wide b) { return !(b < a); }
    friend constexpr bool operator>=(Wide a, Wide b) { return !(a < b); }
    friend constexpr Wide& operator+=(Wide& a, Wide b) { return a = a + b; }
    friend constexpr Wide& operator-=(Wide& a, Wide b) { return a = a - b; }
    friend constexpr Wide& operator|=(Wide& a, Wide b) { return a = a | b; }
    friend constexpr Wide& operator&=(Wide& a, Wide b) { return a = a & b; }
    friend constexpr Wide& operator^=(Wide& a, Wide b) { return a = a ^ b; }
    friend constexpr Wide& operator<<=(Wide& a, int n) { return a = a << n; }
    friend constexpr Wide& operator>>=(Wide& a, int n) { return a = a >> n; }
    friend constexpr Wide& operator++(Wide& a) { return a = a + 1; }
    friend constexpr Wide& operator--(Wide& a) { return a = a - 1; }
  };
#endif

  std::uint64_t m = 0;   // significand, integer bit 63 explicit
  std::uint16_t se = 0;  // sign in bit 15, biased exponent in bits 0..14

  static constexpr int kBias = 16383;
  static constexpr int kMaxExp = 0x7FFF;          // infinities and NaNs
  static constexpr int kLsbMin = 1 - kBias - 63;  // unit of the last place of the subnormals
  static constexpr std::uint64_t kInt = 1ULL << 63;
  static constexpr std::uint64_t kQuiet = 1ULL << 62;

  // Widening is implicit, as float and double widen to long double: exact. A binary128
  // long double rounds to nearest here (it may carry more than 64 significant bits).
  // Narrowing is explicit and rounds once.
  constexpr SoftExt() = default;
  // A normal float or double is exact with its integer bit made explicit: the significand moves
  // up to bit 63 and the exponent takes the extended bias (both biases are 2^(w-1) - 1, so the
  // field grows by the difference). Zeros, subnormals, infinities and NaNs take FromIeee.
  CSVD_SOFT_EXT_HOT SoftExt(float x) {
    const std::uint32_t u = Bits(x), be = (u >> 23) & 0xFF;
    if (CSVD_SOFT_EXT_LIKELY(be - 1 < 0xFE)) {
      m = (std::uint64_t(u & 0x7FFFFF) | 0x800000) << 40;
      se = static_cast<std::uint16_t>(((u >> 16) & 0x8000) | (be + (kBias - 127)));
    } else if ((u & 0x7FFFFFFF) == 0) {
      *this = Zero((u >> 31) != 0);
    } else {
      *this = FromIeeeRare(Bits(x), 23, 8);
    }
  }
  CSVD_SOFT_EXT_HOT SoftExt(double x) {
    const std::uint64_t u = Bits(x), be = (u >> 52) & 0x7FF;
    if (CSVD_SOFT_EXT_LIKELY(be - 1 < 0x7FE)) {
      m = ((u & 0xFFFFFFFFFFFFFULL) | (1ULL << 52)) << 11;
      se = static_cast<std::uint16_t>(((u >> 48) & 0x8000) | (be + (kBias - 1023)));
    } else if ((u & ~(1ULL << 63)) == 0) {
      *this = Zero((u >> 63) != 0);
    } else {
      *this = FromIeeeRare(Bits(x), 52, 11);
    }
  }
  SoftExt(int x) { *this = FromInt(x); }
#if LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113
  SoftExt(long double x) { *this = FromLongDouble(x); }
  explicit operator long double() const { return ToLongDouble(*this); }
#endif
  // A canonical normal value whose exponent lies in the format's normal range: its significand
  // rounded to nearest even at the format's last place. The biased exponent, less one, goes in
  // by a sum with the rounded significand, whose integer bit adds the one back; a rounding that
  // carries to 2^p adds two, the next binade with fraction 0, which from the largest binade is
  // the infinity's encoding, the rounding's overflow. A zero keeps its sign. Everything else
  // takes Narrow.
  CSVD_SOFT_EXT_HOT explicit operator float() const {
    const std::uint32_t fe = std::uint32_t(Exp() - (kBias - 127));
    if (CSVD_SOFT_EXT_LIKELY((m & kInt) != 0 && fe - 1 < 0xFE)) {
      const std::uint64_t q = m >> 40, rem = m & ((1ULL << 40) - 1), half = 1ULL << 39;
      const std::uint64_t up = std::uint64_t(rem > half) | (std::uint64_t(rem == half) & q & 1);
      const std::uint32_t u =
          (std::uint32_t(Neg()) << 31) | (((fe - 1) << 23) + std::uint32_t(q + up));
      float f;
      std::memcpy(&f, &u, sizeof f);
      return f;
    }
    if (IsZero(*this)) return Neg() ? -0.0f : 0.0f;
    return NarrowRare<float, std::uint32_t>(*this, 23, 8);
  }
  CSVD_SOFT_EXT_HOT explicit operator double() const {
    const std::uint64_t fe = std::uint64_t(Exp() - (kBias - 1023));
    if (CSVD_SOFT_EXT_LIKELY((m & kInt) != 0 && fe - 1 < 0x7FE)) {
      const std::uint64_t q = m >> 11, rem = m & 0x7FF, half = 0x400;
      const std::uint64_t up = std::uint64_t(rem > half) | (std::uint64_t(rem == half) & q & 1);
      const std::uint64_t u = (std::uint64_t(Neg()) << 63) | (((fe - 1) << 52) + (q + up));
      double d;
      std::memcpy(&d, &u, sizeof d);
      return d;
    }
    if (IsZero(*this)) return Neg() ? -0.0 : 0.0;
    return NarrowRare<double, std::uint64_t>(*this, 52, 11);
  }

  // The value with these fields, taken as they are: any encoding, canonical ones (bit 63 of
  // mant set exactly when exp != 0) or the others, which the operations read as above.
  static constexpr SoftExt FromBits(bool neg, int exp, std::uint64_t mant) {
    SoftExt x;
    x.m = mant;
    x.se = static_cast<std::uint16_t>((neg ? 0x8000 : 0) | exp);
    return x;
  }
  constexpr bool Neg() const { return (se >> 15) != 0; }
  constexpr int Exp() const { return se & 0x7FFF; }

  // ---- classification, as the x87 unit's comparisons classify: the invalid encodings are NaNs,
  // a pseudo-denormal is the normal number of its value
  friend constexpr bool isnan(SoftExt x) {
    return (x.Exp() == kMaxExp && x.m != kInt) || Invalid(x);
  }
  friend constexpr bool isinf(SoftExt x) { return x.Exp() == kMaxExp && x.m == kInt; }
  friend constexpr bool isfinite(SoftExt x) {
    return x.Exp() != kMaxExp && (x.Exp() == 0 || (x.m & kInt) != 0);
  }
  friend constexpr bool signbit(SoftExt x) { return x.Neg(); }
  friend constexpr bool IsZero(SoftExt x) { return x.Exp() == 0 && x.m == 0; }
  friend constexpr bool isnormal(SoftExt x) { return x.Exp() != kMaxExp && (x.m & kInt) != 0; }

  // ---- sign
  friend constexpr SoftExt operator-(SoftExt x) {
    x.se ^= 0x8000;
    return x;
  }
  friend constexpr SoftExt operator+(SoftExt x) { return x; }
  friend constexpr SoftExt fabs(SoftExt x) {
    x.se &= 0x7FFF;
    return x;
  }

  // ---- arithmetic, each result rounded once
  // Each takes two normal operands straight to the arithmetic, inline, and a zero beside a normal
  // number or a zero (Tame operands) to its result; everything else (subnormals, infinities,
  // NaNs, non-canonical encodings) passes the screening first, in a call.
  CSVD_SOFT_EXT_HOT friend constexpr SoftExt operator+(SoftExt a, SoftExt b) {
    if (CSVD_SOFT_EXT_LIKELY(Normal(a, b))) return AddUnpacked(UnpackNormal(a), UnpackNormal(b));
    return AddOther(a, b);
  }
  CSVD_SOFT_EXT_HOT friend constexpr SoftExt operator-(SoftExt a, SoftExt b) {
    if (CSVD_SOFT_EXT_LIKELY(Normal(a, b))) return AddUnpacked(UnpackNormal(a), UnpackNormal(-b));
    return SubOther(a, b);
  }
  CSVD_SOFT_EXT_HOT friend constexpr SoftExt operator*(SoftExt a, SoftExt b) {
    if (CSVD_SOFT_EXT_LIKELY(Normal(a, b))) {
      Unpacked p{};
      if (CSVD_SOFT_EXT_LIKELY(NormalProduct(a, b, p))) return FromBits(p.neg, p.e, p.m);
      return RoundRare(a.Neg() != b.Neg(), Lsb(a) + Lsb(b), Wide(a.m) * b.m);
    }
    if (Tame(a) && Tame(b)) return Zero(a.Neg() != b.Neg());  // a zero times a finite number
    return MulRare(a, b);
  }
  // Not constexpr: on x86-64 the division is the processor's own (Divide).
  CSVD_SOFT_EXT_HOT friend SoftExt operator/(SoftExt a, SoftExt b) {
    if (CSVD_SOFT_EXT_LIKELY(Normal(a, b))) return DivideNormal(a, b);
    return DivRare(a, b);
  }
  friend SoftExt sqrt(SoftExt x) {
    if (!Normal(x, x)) {
      if (Invalid(x)) return Indefinite();
      if (isnan(x)) return Quiet(x);
      if (IsZero(x)) return x;  // sqrt(-0) = -0
      if (isinf(x) && !x.Neg()) return x;
      x = Canonical(x);
    }
    if (x.Neg()) return Indefinite();
    int e = Lsb(x);
    const std::uint64_t mx = Normalize(x.m, e);
    // mx 2^e = big 2^(2k) with big in [2^126, 2^128): its integer root has 64 bits.
    const bool odd = ((e - 64) & 1) != 0;
    const Wide big = Wide(mx) << (odd ? 63 : 64);
    const int k = (e - (odd ? 63 : 64)) / 2;
    const std::uint64_t r = Isqrt(big);
    // The root is never a midpoint r + 1/2 (big is an integer): round up when big exceeds
    // (r + 1/2)^2 = r^2 + r + 1/4, i.e. when big - r^2 > r.
    const Wide up = (big - Wide(r) * r) > r ? 1 : 0;
    return Round(false, k, Wide(r) + up);
  }
  // (a * b) + (c * d), and with sub (a * b) - (c * d): the two products rounded, then their sum
  // or difference, the same bits as those expressions. Where each product is a normal number
  // from Normal operands, or a zero from Tame ones (TameProduct), it is rounded as operator*
  // rounds it and kept unpacked, and the sum is AddUnpacked's, which is what operator+ and
  // operator- compute on such operands (the subtrahend's sign flipped): the same steps without
  // packing the products into their encodings and reading them back. Everything else is the
  // expression itself.
  //
  // The most common case first: four canonical operands whose exponents lie in
  // [kNearLow, kNearLow + 2^13) (magnitudes from 2^-4096 to below 2^4096), whose products are
  // normal numbers whatever their significands (NearProduct), tested at once; then the rest of the
  // normal and zero products (TameProduct), each product tested on its own.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt SumOfProducts(SoftExt a, SoftExt b, SoftExt c,
                                                           SoftExt d, bool sub) {
    if (CSVD_SOFT_EXT_LIKELY(Near(a, b, c, d))) {
      Unpacked r = NearProduct(c, d);
      r.neg = r.neg != sub;
      return AddUnpacked(NearProduct(a, b), r);
    }
    return SumOfProductsTame(a, b, c, d, sub);
  }

  CSVD_SOFT_EXT_HOT friend constexpr SoftExt& operator+=(SoftExt& a, SoftExt b) {
    return a = a + b;
  }
  CSVD_SOFT_EXT_HOT friend constexpr SoftExt& operator-=(SoftExt& a, SoftExt b) {
    return a = a - b;
  }
  CSVD_SOFT_EXT_HOT friend constexpr SoftExt& operator*=(SoftExt& a, SoftExt b) {
    return a = a * b;
  }
  friend SoftExt& operator/=(SoftExt& a, SoftExt b) { return a = a / b; }

  // ---- comparisons: a NaN is unordered, -0 == +0
  friend constexpr bool operator==(SoftExt a, SoftExt b) { return Cmp(a, b) == 0; }
  friend constexpr bool operator!=(SoftExt a, SoftExt b) { return Cmp(a, b) != 0; }
  friend constexpr bool operator<(SoftExt a, SoftExt b) { return Cmp(a, b) == -1; }
  friend constexpr bool operator>(SoftExt a, SoftExt b) { return Cmp(a, b) == 1; }
  friend constexpr bool operator<=(SoftExt a, SoftExt b) {
    const int c = Cmp(a, b);
    return c == -1 || c == 0;
  }
  friend constexpr bool operator>=(SoftExt a, SoftExt b) {
    const int c = Cmp(a, b);
    return c == 1 || c == 0;
  }

  // ---- exponents
  // x 2^n, rounded once (only a result below the normal range can be inexact).
  friend constexpr SoftExt scalbn(SoftExt x, int n) {
    if (Invalid(x)) return Indefinite();
    if (isnan(x)) return Quiet(x);
    if (isinf(x) || IsZero(x)) return x;
    // Beyond +-70000 every finite x overflows or underflows alike; the clamp keeps int in range.
    const int k = n > 70000 ? 70000 : n < -70000 ? -70000 : n;
    return Round(x.Neg(), Lsb(x) + k, x.m);
  }
  friend constexpr SoftExt ldexp(SoftExt x, int n) { return scalbn(x, n); }
  friend constexpr int ilogb(SoftExt x) {
    if (isnan(x)) return FP_ILOGBNAN;
    if (isinf(x)) return INT_MAX;
    if (IsZero(x)) return FP_ILOGB0;
    int e = Lsb(x);
    Normalize(x.m, e);
    return e + 63;
  }

  // ---- binary128 (IEEE quadruple) encodings, as 128-bit integers
  static constexpr SoftExt FromBinary128(Wide bits) {
    return FromIeee(bits, 112, 15);  // rounds 113 bits to 64
  }
  static constexpr Wide ToBinary128(SoftExt x) {
    x = Invalid(x) ? Indefinite() : Canonical(x);
    // Same exponent bias, and the SoftExt subnormals share the binary128 exponent field 0 with
    // the same scale: the fraction is the significand without its integer bit, moved up.
    Wide frac = Wide(x.m & ~kInt) << 49;
    if (isnan(x)) frac |= Wide(1) << 111;
    return (Wide(x.se) << 112) | frac;
  }

  static constexpr SoftExt Indefinite() { return FromBits(true, kMaxExp, kInt | kQuiet); }
  static constexpr SoftExt Inf(bool neg) { return FromBits(neg, kMaxExp, kInt); }
  static constexpr SoftExt Zero(bool neg) { return FromBits(neg, 0, 0); }

 private:
  // Exponent of the unit of the last place: x = m 2^Lsb(x) for finite x.
  static constexpr int Lsb(SoftExt x) { return (x.Exp() == 0 ? 1 : x.Exp()) - kBias - 63; }

  // The leading zero bits of v != 0. With CSVD_SOFT_EXT_PORTABLE by halving also under g++ and
  // clang++, so that the path of compilers without the builtin is checked too.
  static constexpr int Clz64(std::uint64_t v) {
#if defined(__GNUC__) && !defined(CSVD_SOFT_EXT_PORTABLE)
    return __builtin_clzll(v);
#else
    // Each step shifts the top w bits in when they are zero, without a branch.
    int n = 0;
    for (int w = 32; w > 0; w >>= 1) {
      const int z = int((v >> (64 - w)) == 0) * w;
      n += z;
      v <<= z;
    }
    return n;
#endif
  }
  static constexpr int Clz128(Wide v) {
    const std::uint64_t hi = std::uint64_t(v >> 64);
    return hi ? Clz64(hi) : 64 + Clz64(std::uint64_t(v));
  }
  // m != 0 shifted up to bit 63, e lowered to match.
  static constexpr std::uint64_t Normalize(std::uint64_t mant, int& e) {
    const int z = Clz64(mant);
    e -= z;
    return mant << z;
  }

  // sig 2^e (sig != 0) rounded to nearest even to p significant bits, with a unit of the last
  // place not below 2^lsbMin. Returns q 2^qe with q < 2^p; q < 2^(p-1) only below the normal
  // range, and q = 0 when the value rounds to zero.
  struct Rounded {
    std::uint64_t q;
    int qe;
  };
  static constexpr Rounded RoundTo(Wide sig, int e, int p, int lsbMin) {
    const int top = 127 - Clz128(sig);
    int shift = top - (p - 1);
    if (e + shift < lsbMin) shift = lsbMin - e;  // gradual underflow: a fixed last place
    if (shift <= 0) return {std::uint64_t(sig) << -shift, e + shift};  // exact
    Wide q = 0;
    if (shift < 128) {
      q = sig >> shift;
      const Wide rem = sig & ((Wide(1) << shift) - 1), half = Wide(1) << (shift - 1);
      if (rem > half || (rem == half && (q & 1))) ++q;
    } else if (shift == 128 && sig > (Wide(1) << 127)) {
      q = 1;  // above half of the last place; the exact half rounds to even, zero
    }
    int qe = e + shift;
    if (q >> p) {  // the rounding carried into a new leading bit; q is even, so this is exact
      q >>= 1;
      ++qe;
    }
    return {std::uint64_t(q), qe};
  }

  // sig 2^e (sig != 0) rounded once. The common case inline: a normal result. sig << z, z its
  // leading zeros, holds every bit of sig with the leading one at 127, so the value is
  // (q + low 2^-64) 2^(e - z + 64) with q, low its words: q (bit 63 set) is the significand
  // before the rounding, at the biased exponent e + 127 - z + kBias, and low the dropped bits,
  // left-aligned (all zero where sig has at most 64 bits: then the value is exact).
  CSVD_SOFT_EXT_HOT static constexpr SoftExt Round(bool neg, int e, Wide sig) {
    const int z = Clz128(sig), be = e + 127 - z + kBias;
    if (CSVD_SOFT_EXT_LIKELY(unsigned(be - 1) < unsigned(kMaxExp - 1)))
      return RoundNormal(neg, be, sig << z);
    return RoundRare(neg, e, sig);
  }
  // n with bit 127 set, its leading 64 bits at biased exponent be in 1 .. kMaxExp - 1, rounded
  // to nearest even at the last place of that word: up when the dropped word exceeds half the
  // last place, or equals it with q odd. A rounding that carries out of the word (q = 2^64 - 1)
  // gives 2^63 at be + 1: from the top binade that is kMaxExp with the integer bit alone, the
  // infinity, as the overflow of a rounding to nearest gives.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt RoundNormal(bool neg, int be, Wide n) {
    const std::uint64_t q = std::uint64_t(n >> 64), r = q + RoundsUp(q, std::uint64_t(n));
    const std::uint64_t carry = r == 0 ? 1 : 0;
    return FromBits(neg, be + int(carry), r | (carry << 63));
  }
  // Whether q with the dropped bits low (left-aligned) rounds up to nearest even, as 0 or 1:
  // low above half the last place, or equal to it with q odd. That is the carry out of
  // low + 2^63 - 1 + (q & 1): the sum reaches 2^64 exactly when low >= 2^63 + 1 - (q & 1), above
  // half for an even q, at least half for an odd one. Written without a branch, as the rest of
  // the inline paths where the outcome depends on the operands' bits: the processor would guess
  // it wrong half the time.
  static constexpr std::uint64_t RoundsUp(std::uint64_t q, std::uint64_t low) {
    return low + (kInt - 1 + (q & 1)) < low ? 1 : 0;
  }
  // The results outside the normal range (subnormal, zero, infinite), and those that a rounding
  // carries into it.
  CSVD_SOFT_EXT_COLD static constexpr SoftExt RoundRare(bool neg, int e, Wide sig) {
    const Rounded r = RoundTo(sig, e, 64, kLsbMin);
    if (r.q == 0) return Zero(neg);
    if (!(r.q & kInt)) return FromBits(neg, 0, r.q);  // subnormal: r.qe == kLsbMin
    const int rbe = r.qe + 63 + kBias;
    if (rbe >= kMaxExp) return Inf(neg);
    return FromBits(neg, rbe, r.q);
  }

  CSVD_SOFT_EXT_COLD static SoftExt FromIeeeRare(Wide bits, int frac, int ew) {
    return FromIeee(bits, frac, ew);
  }
  template <class F, class U>
  CSVD_SOFT_EXT_COLD static F NarrowRare(SoftExt x, int frac, int ew) {
    return Narrow<F, U>(x, frac, ew);
  }

  // The IEEE interchange format with frac fraction bits and ew exponent bits, from its bits.
  static constexpr SoftExt FromIeee(Wide bits, int frac, int ew) {
    const bool neg = ((bits >> (frac + ew)) & 1) != 0;
    const int emax = (1 << ew) - 1, bias = emax >> 1;
    const int be = int((bits >> frac) & unsigned(emax));
    const Wide f = bits & ((Wide(1) << frac) - 1);
    if (be == emax) {
      if (f == 0) return Inf(neg);
      // The leading 63 bits of the payload (all of them for float and double), quieted.
      const std::uint64_t pay =
          frac >= 63 ? std::uint64_t(f >> (frac - 63)) : std::uint64_t(f) << (63 - frac);
      return FromBits(neg, kMaxExp, kInt | kQuiet | pay);
    }
    if (be == 0 && f == 0) return Zero(neg);
    const Wide sig = be == 0 ? f : f | (Wide(1) << frac);
    return Round(neg, (be == 0 ? 1 : be) - bias - frac, sig);
  }
  static constexpr SoftExt FromInt(int v) {
    if (v == 0) return Zero(false);
    const bool neg = v < 0;
    const std::uint64_t a = neg ? 0 - std::uint64_t(std::int64_t(v)) : std::uint64_t(v);
    return Round(neg, 0, a);
  }

  // The bits of an IEEE format with frac fraction bits and ew exponent bits, rounded once.
  static constexpr std::uint64_t NarrowBits(SoftExt x, int frac, int ew) {
    if (Invalid(x)) x = Indefinite();
    const int emax = (1 << ew) - 1, bias = emax >> 1;
    const std::uint64_t sign = std::uint64_t(x.Neg()) << (frac + ew);
    if (isnan(x))  // leading payload bits, quieted
      return sign | (std::uint64_t(emax) << frac) | (std::uint64_t(1) << (frac - 1)) |
             ((x.m & ~kInt) >> (63 - frac));
    if (isinf(x)) return sign | (std::uint64_t(emax) << frac);
    if (IsZero(x)) return sign;
    const Rounded r = RoundTo(x.m, Lsb(x), frac + 1, 1 - bias - frac);
    if (r.q == 0) return sign;
    if (!(r.q >> frac)) return sign | r.q;  // subnormal
    const int be = r.qe + frac + bias;
    if (be >= emax) return sign | (std::uint64_t(emax) << frac);
    return sign | (std::uint64_t(be) << frac) | (r.q & ((std::uint64_t(1) << frac) - 1));
  }
  template <class F, class U>
  static F Narrow(SoftExt x, int frac, int ew) {
    const U u = static_cast<U>(NarrowBits(x, frac, ew));
    F f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }
  static std::uint32_t Bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  }
  static std::uint64_t Bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  }

#if LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113
  static SoftExt FromLongDouble(long double v) {
#if LDBL_MANT_DIG == 64
    SoftExt x;
    std::memcpy(&x.m, &v, 8);
    std::memcpy(&x.se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
    return x;
#else
    Wide bits;
    std::memcpy(&bits, &v, sizeof bits);
    return FromBinary128(bits);
#endif
  }
  static long double ToLongDouble(SoftExt x) {
    long double v = 0;
#if LDBL_MANT_DIG == 64
    std::memcpy(&v, &x.m, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &x.se, 2);
#else
    const Wide bits = ToBinary128(x);
    std::memcpy(&v, &bits, sizeof bits);
#endif
    return v;
  }
#endif

  // A normal number in the canonical encoding, or a zero.
  static constexpr bool Tame(SoftExt x) {
    return ((int((x.m & kInt) != 0) & int(unsigned(x.Exp() - 1) < unsigned(kMaxExp - 1))) |
            int((x.m | std::uint64_t(x.Exp())) == 0)) != 0;
  }
  // a + b for Tame operands of which one at least is a zero: the other one, and of two zeros +0
  // unless both are -0 (rounding to nearest), as AddFinite gives.
  static constexpr SoftExt AddZero(SoftExt a, SoftExt b) {
    if (!IsZero(b)) return b;
    return IsZero(a) ? Zero(a.Neg() && b.Neg()) : a;
  }
  // Both normal numbers in the canonical encoding (integer bit set, exponent 1 .. 0x7FFE).
  static constexpr bool Normal(SoftExt a, SoftExt b) {
    return (a.m & b.m & kInt) != 0 && unsigned(a.Exp() - 1) < unsigned(kMaxExp - 1) &&
           unsigned(b.Exp() - 1) < unsigned(kMaxExp - 1);
  }
  // The 128-bit word hi 2^64 + lo.
  static constexpr Wide Join(std::uint64_t hi, std::uint64_t lo) {
#if defined(__SIZEOF_INT128__) && !defined(CSVD_SOFT_EXT_PORTABLE)
    return (Wide(hi) << 64) | lo;
#else
    return Wide::Of(hi, lo);
#endif
  }
  // The encodings the x87 unit rejects as invalid operands: unnormals, pseudo-infinities and
  // pseudo-NaNs, the integer bit clear above exponent 0.
  static constexpr bool Invalid(SoftExt x) { return x.Exp() != 0 && (x.m & kInt) == 0; }
  // A pseudo-denormal (the integer bit set at exponent 0) as the normal number of its value.
  static constexpr SoftExt Canonical(SoftExt x) {
    if (x.Exp() == 0 && (x.m & kInt) != 0) x.se = static_cast<std::uint16_t>(x.se | 1);
    return x;
  }
  // For operands that are not both Normal: true with the result in r where an operand decides
  // it (an invalid encoding gives the real indefinite whatever the other operand is, even a
  // NaN; else a NaN is picked), else false with pseudo-denormals made normal.
  static constexpr bool Decided(SoftExt& a, SoftExt& b, SoftExt& r) {
    if (Invalid(a) || Invalid(b)) {
      r = Indefinite();
      return true;
    }
    if (isnan(a) || isnan(b)) {
      r = PickNaN(a, b);
      return true;
    }
    a = Canonical(a);
    b = Canonical(b);
    return false;
  }

  static constexpr SoftExt Quiet(SoftExt x) {
    x.m |= kQuiet;
    return x;
  }
  // The x87 choice between NaN operands (at least one of a, b is a NaN).
  static constexpr SoftExt PickNaN(SoftExt a, SoftExt b) {
    if (!isnan(b)) return Quiet(a);
    if (!isnan(a)) return Quiet(b);
    const bool qa = (a.m & kQuiet) != 0, qb = (b.m & kQuiet) != 0;
    if (qa != qb) return qa ? a : b;
    if (a.m != b.m) return Quiet(a.m > b.m ? a : b);
    return Quiet(a.Neg() ? b : a);
  }

  // The sum and the difference of operands that are not both Normal: Tame ones (the loops' first
  // sum from a zero, the zeros of U and V) inline, everything else in a call.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt AddOther(SoftExt a, SoftExt b) {
    if (Tame(a) && Tame(b)) return AddZero(a, b);
    return AddRare(a, b);
  }
  CSVD_SOFT_EXT_HOT static constexpr SoftExt SubOther(SoftExt a, SoftExt b) {
    if (Tame(a) && Tame(b)) return AddZero(a, -b);
    return SubRare(a, b);
  }
  // SumOfProducts where Near does not hold: the products that TameProduct forms unpacked, else
  // the expression.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt SumOfProductsTame(SoftExt a, SoftExt b, SoftExt c,
                                                               SoftExt d, bool sub) {
    Unpacked p{}, r{};
    if (CSVD_SOFT_EXT_LIKELY(TameProduct(a, b, p) && TameProduct(c, d, r))) {
      r.neg = r.neg != sub;
      return AddUnpacked(p, r);
    }
    return SumOfProductsRare(a, b, c, d, sub);
  }
  // The expression, in a call of its own: the inline operations it is made of would otherwise
  // repeat at every use of SumOfProducts.
  CSVD_SOFT_EXT_COLD static constexpr SoftExt SumOfProductsRare(SoftExt a, SoftExt b, SoftExt c,
                                                                SoftExt d, bool sub) {
    return sub ? a * b - c * d : a * b + c * d;
  }
  // The operations on operands that are not both Normal: the screening, then the arithmetic.
  CSVD_SOFT_EXT_COLD static constexpr SoftExt AddRare(SoftExt a, SoftExt b) {
    SoftExt r;
    return Decided(a, b, r) ? r : AddFinite(a, b);
  }
  CSVD_SOFT_EXT_COLD static constexpr SoftExt SubRare(SoftExt a, SoftExt b) {
    SoftExt r;
    return Decided(a, b, r) ? r : AddFinite(a, -b);  // a NaN keeps its sign
  }
  CSVD_SOFT_EXT_COLD static constexpr SoftExt MulRare(SoftExt a, SoftExt b) {
    const bool neg = a.Neg() != b.Neg();
    SoftExt r;
    if (Decided(a, b, r)) return r;
    if (isinf(a) || isinf(b)) return IsZero(a) || IsZero(b) ? Indefinite() : Inf(neg);
    if (IsZero(a) || IsZero(b)) return Zero(neg);
    return Round(neg, Lsb(a) + Lsb(b), Wide(a.m) * b.m);  // the exact product
  }
  CSVD_SOFT_EXT_COLD static SoftExt DivRare(SoftExt a, SoftExt b) {
    const bool neg = a.Neg() != b.Neg();
    SoftExt r;
    if (Decided(a, b, r)) return r;
    if (isinf(a)) return isinf(b) ? Indefinite() : Inf(neg);
    if (isinf(b)) return Zero(neg);
    if (IsZero(b)) return IsZero(a) ? Indefinite() : Inf(neg);
    if (IsZero(a)) return Zero(neg);
    return DivideFinite(a, b);
  }
  // a / b for Normal operands, whose significands need no normalization. Divide gives the
  // integer quotient Q of (a.m 2^64) / b.m, in (2^63, 2^65), and its remainder r; with top, its
  // bit 64 (a.m >= b.m), Q has 65 bits and the significand is Q >> 1, whose fraction is
  // (Q & 1 + r / b.m) / 2: above a half when Q & 1 and r != 0, a half when Q & 1 and r = 0.
  // Without top the significand is Q itself, fraction r / b.m: above a half when r > b.m - r,
  // a half when they are equal (r < b.m, so neither difference wraps). Rounded to nearest
  // even, the significand would carry out of its word only from 2^64 - 1, to 2^63 one binade
  // up (which no quotient does: one within half a last place of a power of two is that power,
  // exactly; the carry is kept as in the other roundings).
  // a / b = (a.m / b.m) 2^(ea - eb), and a.m / b.m lies in [1, 2) with top, (1/2, 1) without:
  // the biased exponent is ea - eb + kBias - 1 + top, plus the carry. Where that lies outside
  // the normal range (a subnormal, zero or infinite quotient), DivideFinite. The choice
  // between the two cases is a selection: it follows the significands, at random.
  CSVD_SOFT_EXT_HOT static SoftExt DivideNormal(SoftExt a, SoftExt b) {
    const Quotient qr = Divide(a.m, b.m);
    const std::uint64_t top = std::uint64_t(qr.q >> 64), q = std::uint64_t(qr.q);
    const std::uint64_t r = std::uint64_t(qr.r), rest = b.m - r;
    const std::uint64_t sig1 = kInt | (q >> 1), up1 = q & 1 & (std::uint64_t(r != 0) | sig1);
    const std::uint64_t up0 = std::uint64_t(r > rest) | (std::uint64_t(r == rest) & q & 1);
    const std::uint64_t mt = 0 - top, sig = q ^ ((q ^ sig1) & mt), up = up0 ^ ((up0 ^ up1) & mt);
    const std::uint64_t m = sig + up, carry = m == 0 ? 1 : 0;
    const int be = a.Exp() - b.Exp() + kBias - 1 + int(top + carry);
    if (CSVD_SOFT_EXT_LIKELY(unsigned(be - 1) < unsigned(kMaxExp - 1)))
      return FromBits(a.Neg() != b.Neg(), be, m | (carry << 63));
    return DivideFinite(a, b);
  }
  // a / b for finite, non-zero, canonical operands.
  static SoftExt DivideFinite(SoftExt a, SoftExt b) {
    const bool neg = a.Neg() != b.Neg();
    int ea = Lsb(a), eb = Lsb(b);
    const std::uint64_t ma = Normalize(a.m, ea), mb = Normalize(b.m, eb);
    // (ma 2^64) / mb lies in (2^63, 2^65): 64 or 65 quotient bits. Two bits more (or one, with
    // 65) and the remainder as a sticky bit settle the rounding.
    const Quotient qr = Divide(ma, mb);
    const Wide q = qr.q;
    if (q >> 64) return Round(neg, ea - eb - 65, (q << 1) | Wide(qr.r != 0));
    const Wide r2 = qr.r << 1;
    const bool half = r2 >= mb;
    const bool rest = half ? r2 != mb : r2 != 0;
    return Round(neg, ea - eb - 66, (q << 2) | (Wide(half) << 1) | Wide(rest));
  }

  // a + b for canonical operands that are not NaNs.
  static constexpr SoftExt AddFinite(SoftExt a, SoftExt b) {
    if (isinf(a)) return isinf(b) && a.Neg() != b.Neg() ? Indefinite() : a;
    if (isinf(b)) return b;
    if (IsZero(b)) return IsZero(a) ? Zero(a.Neg() && b.Neg()) : a;
    if (IsZero(a)) return b;
    return AddMagnitudes(a, b);
  }
  // a + b for finite, non-zero, canonical operands.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt AddMagnitudes(SoftExt a, SoftExt b) {
    return AddUnpacked(Unpack(a), Unpack(b));
  }
  // A finite canonical value as m 2^(e - kBias - 63): the significand, the exponent field (1 for
  // the subnormals, whose field 0 has the scale of 1) and the sign, each in a register of its
  // own. A zero (from TameProduct only) has m = 0 and e = 0, below every other value.
  struct Unpacked {
    std::uint64_t m;
    int e;
    bool neg;
  };
  static constexpr Unpacked Unpack(SoftExt x) { return {x.m, x.Exp() == 0 ? 1 : x.Exp(), x.Neg()}; }
  static constexpr Unpacked UnpackNormal(SoftExt x) { return {x.m, x.Exp(), x.Neg()}; }  // Normal
  // a + b rounded, for Unpacked a and b (normal numbers, subnormals, zeros). The common case
  // inline: the same exact sum as AddUnpackedRare's, where it keeps every bit of the smaller
  // operand (an exponent difference d <= 62, or a zero one), in two 64-bit words formed the same
  // way on the built-in 128-bit type and on the pair of words, with a high word that is not zero
  // (no cancellation below 2^64) and a result in the normal range. Then the sum s has its leading
  // bit below 127 (A < 2^126 and B <= A), so its leading zeros z lie in 1 .. 63 and s << z is
  // (hi << z | lo >> (64 - z), lo << z) with no shift count out of range; that word, at the
  // biased exponent x.e + 2 - z, is what Round passes to RoundNormal. A zero sum is exact
  // cancellation or two zeros, also inline: with d > 62 beside a non-zero y (the one case where
  // the clamped shift leaves B inexact) x is normal, A >= 2^125 exceeds B < 2^64, and the sum is
  // not zero. Everything else (cancellation to below 2^64, an exponent difference above 62
  // beside a non-zero operand, a subnormal or overflowing result) is AddUnpackedRare, in a call.
  // The order of the magnitudes and the choice of sum or difference are selections, without a
  // branch.
  CSVD_SOFT_EXT_HOT static constexpr SoftExt AddUnpacked(Unpacked a, Unpacked b) {
    // (a.e, a.m) < (b.e, b.m): the borrow of the significands' difference taken into the
    // exponents' (both at most 0x7FFE: the int difference cannot overflow).
    // The selections by masks (a compiler may turn a conditional expression into a branch).
    const int ediff = a.e - b.e, swap = int(ediff - int(a.m < b.m) < 0), sub = int(a.neg != b.neg);
    const std::uint64_t mm = 0 - std::uint64_t(swap), mx = (a.m ^ b.m) & mm;
    const std::uint64_t xm = a.m ^ mx, ym = b.m ^ mx;
    const int xe = a.e ^ ((a.e ^ b.e) & -swap), d = (ediff ^ -swap) + swap;  // |a.e - b.e|
    const bool xneg = a.neg != bool(swap & sub);
    // A = xm 2^62 and B = ym 2^(62 - d), as in AddUnpackedRare; d clamped to 62 for the shift
    // counts only (a zero ym shifts to zero whatever the count).
    const int k = d > 62 ? 62 : d;
    const std::uint64_t ms = 0 - std::uint64_t(sub);  // B negated where the signs differ
    const std::uint64_t bh = ((ym >> 1) >> (k + 1)) ^ ms, bl = (ym << (62 - k)) ^ ms;
    const Wide sum = Join(xm >> 2, xm << 62) + Join(bh, bl) + Wide(std::uint64_t(sub));
    const std::uint64_t hi = std::uint64_t(sum >> 64), lo = std::uint64_t(sum);
    if (CSVD_SOFT_EXT_LIKELY((int(d <= 62) | int(ym == 0)) & int(hi != 0))) {
      const int z = Clz64(hi), be = xe + 2 - z;
      if (CSVD_SOFT_EXT_LIKELY(unsigned(be - 1) < unsigned(kMaxExp - 1))) {
        const std::uint64_t q = (hi << z) | (lo >> (64 - z)), r = q + RoundsUp(q, lo << z);
        const std::uint64_t carry = r == 0 ? 1 : 0;
        return FromBits(xneg, be + int(carry), r | (carry << 63));
      }
    }
    // Exact cancellation, or two zeros: +0, or -0 from two of them, as in AddUnpackedRare.
    if ((hi | lo) == 0) return Zero(xm == 0 && xneg && sub == 0);
    // The operands in their order (the sum does not depend on it), so that a and b need not
    // be kept beside x and y.
    return AddUnpackedRare({xm, xe, xneg}, {ym, xe - d, xneg != bool(sub)});
  }
  // a + b rounded, in general. A zero b leaves a as it is (A below is a's significand, exact in
  // the rounding), and two zeros give +0 unless both are -0, as x + 0 and 0 + 0 round to nearest.
  CSVD_SOFT_EXT_COLD static constexpr SoftExt AddUnpackedRare(Unpacked a, Unpacked b) {
    // Magnitude order: (exponent, significand) orders like the value, the subnormals (below
    // 2^63 at e = 1) and the zeros (e = 0) included; compared as one word each, exchanged by
    // masks.
    const bool swap = Join(std::uint64_t(a.e), a.m) < Join(std::uint64_t(b.e), b.m);
    const std::uint64_t mm = 0 - std::uint64_t(swap), diff = (a.m ^ b.m) & mm;
    const int ed = (a.e ^ b.e) & -int(swap);
    const bool nd = (a.neg != b.neg) && swap;
    const Unpacked x = {a.m ^ diff, a.e ^ ed, a.neg != nd}, y = {b.m ^ diff, b.e ^ ed, b.neg != nd};
    const int d = x.e - y.e;
    // 62 guard bits below x's last place. y loses bits only when d > 62; they are kept as a
    // sticky bit at position 0, and then the result keeps its leading bit at 124 or above, so
    // the rounding drops at least 60 bits and the sticky bit decides nothing but ties.
    const Wide A = Join(x.m >> 2, x.m << 62);
    Wide B = 0;
    if (CSVD_SOFT_EXT_LIKELY(d <= 62)) {
      // y.m 2^(62 - d), exactly, in two words (the high one shifted in two steps, so that no
      // shift count reaches 64).
      const int k = 62 - d;
      B = Join((y.m >> 1) >> (63 - k), y.m << k);
    } else if (d >= 127) {
      B = Wide(y.m != 0);  // nothing but the sticky bit, of a non-zero y
    } else {
      B = Wide(y.m) << 62;
      const bool lost = (B & ((Wide(1) << d) - 1)) != 0;
      B = (B >> d) | Wide(lost);
    }
    // A + B or A - B: B negated (two's complement, by mask) where the signs differ.
    const Wide neg = Wide(0) - Wide(x.neg != y.neg);
    const Wide s = A + ((B ^ neg) - neg);
    // Exact cancellation gives +0 when rounding to nearest; -0 + -0 is -0.
    if (s == 0) return Zero(x.m == 0 && x.neg && y.neg);
    return Round(x.neg, x.e - kBias - 63 - 62, s);
  }
  // a b rounded, unpacked, for Tame a and b whose product is a zero or a normal number; false
  // for every other pair. A zero times a zero or a normal number is the zero with the sign of
  // the product's. Without a branch: the product is formed as if both were normal, and replaced
  // by the zero where they are not (a zero operand being common in the routine's data).
  CSVD_SOFT_EXT_HOT static constexpr bool TameProduct(SoftExt a, SoftExt b, Unpacked& p) {
    const bool normal =
        (int((a.m & b.m & kInt) != 0) & int(unsigned(a.Exp() - 1) < unsigned(kMaxExp - 1)) &
         int(unsigned(b.Exp() - 1) < unsigned(kMaxExp - 1))) != 0;
    const bool inRange = NormalProduct(a, b, p);
    const std::uint64_t keep = 0 - std::uint64_t(normal);
    p.m &= keep;
    p.e &= int(keep);
    return normal ? inRange : (int(Tame(a)) & int(Tame(b))) != 0;
  }
  // a b rounded, for Normal a and b, unpacked where it is a normal number, else false (p then
  // unusable). Significands in [2^63, 2^64): the exact product w lies in [2^126, 2^128), its
  // leading bit at 126 + t. a b = w 2^(ea + eb - 2 kBias - 126) = (w / 2^(126 + t)) 2^(ea + eb -
  // 2 kBias + t), so be = ea + eb - kBias + t is the biased exponent before the rounding, and
  // w << (1 - t) has its leading bit at 127: its high word q is the significand to round, its
  // low word the dropped bits, left-aligned, as in RoundNormal. With be in 1 .. kMaxExp - 1 the
  // rounding is the normal one at 64 bits, and a carry out of q (q = 2^64 - 1) gives 2^63 at
  // be + 1; true when the result lies in the normal range, that is be >= 1 and no carry from
  // the top binade (the overflow to infinity, left to RoundRare).
  CSVD_SOFT_EXT_HOT static constexpr bool NormalProduct(SoftExt a, SoftExt b, Unpacked& p) {
    const Wide w = Wide(a.m) * b.m;
    const int t = int(std::uint64_t(w >> 127));
    const std::uint64_t up1 = std::uint64_t(1 - t), hi = std::uint64_t(w >> 64),
                        lo = std::uint64_t(w);
    const std::uint64_t q = (hi << up1) | ((lo >> 63) & up1), low = lo << up1;  // w << (1 - t)
    const std::uint64_t r = q + RoundsUp(q, low);
    const int carry = r == 0 ? 1 : 0;
    const int be = a.Exp() + b.Exp() - kBias + t;
    p.m = r | (std::uint64_t(carry) << 63);
    p.e = be + carry;
    p.neg = a.Neg() != b.Neg();
    return unsigned(be - 1) < unsigned(kMaxExp - 1 - carry);
  }

  // The lowest exponent field of Near's range.
  static constexpr int kNearLow = kBias - 4096;
  // Every operand has its integer bit set and an exponent field in [kNearLow, kNearLow + 2^13):
  // the differences from kNearLow, taken as unsigned, are all below 2^13 exactly when their
  // bitwise or is. Such operands are canonical normal numbers, and the product of two of them
  // has a biased exponent, before and after its rounding, of ea + eb - kBias plus at most 2,
  // within [2 kNearLow - kBias, 2 (kNearLow + 2^13 - 1) - kBias + 2] = [8191, 24575]: normal.
  static constexpr bool Near(SoftExt a, SoftExt b, SoftExt c, SoftExt d) {
    const unsigned spread = unsigned(a.Exp() - kNearLow) | unsigned(b.Exp() - kNearLow) |
                            unsigned(c.Exp() - kNearLow) | unsigned(d.Exp() - kNearLow);
    return ((a.m & b.m & c.m & d.m) >> 63 != 0) & (spread < (1u << 13));
  }
  // The high and low words of the exact product of two words.
  static constexpr void Product(std::uint64_t a, std::uint64_t b, std::uint64_t& hi,
                                std::uint64_t& lo) {
#if defined(__SIZEOF_INT128__) && !defined(CSVD_SOFT_EXT_PORTABLE)
    const Wide w = Wide(a) * b;
    hi = std::uint64_t(w >> 64);
    lo = std::uint64_t(w);
#else
    const Wide w = Wide::Product(a, b);
    hi = w.hi;
    lo = w.lo;
#endif
  }
  // a b rounded, unpacked, for operands that Near admits: NormalProduct's rounding, whose result
  // Near shows to be normal, so that no range is tested.
  CSVD_SOFT_EXT_HOT static constexpr Unpacked NearProduct(SoftExt a, SoftExt b) {
    std::uint64_t hi = 0, lo = 0;
    Product(a.m, b.m, hi, lo);
    const std::uint64_t t = hi >> 63, up1 = 1 - t;
    const std::uint64_t q = (hi << up1) | ((lo >> 63) & up1), r = q + RoundsUp(q, lo << up1);
    const std::uint64_t carry = r == 0 ? 1 : 0;
    return {r | (carry << 63), a.Exp() + b.Exp() - kBias + int(t + carry), a.Neg() != b.Neg()};
  }
  // -1, 0, 1, or 2 when unordered.
  static constexpr int Cmp(SoftExt a, SoftExt b) {
    if (!Normal(a, b)) {
      SoftExt r;
      if (Decided(a, b, r)) return 2;  // an operand is a NaN
      if (IsZero(a) && IsZero(b)) return 0;
    }
    const Wide ka = (Wide(a.Exp()) << 64) | a.m, kb = (Wide(b.Exp()) << 64) | b.m;
    if (a.Neg() != b.Neg()) return a.Neg() ? -1 : 1;
    if (ka == kb) return 0;
    return (ka < kb) != a.Neg() ? -1 : 1;
  }

  // (a 2^64) / b and its remainder, for a and b with bit 63 set: the quotient lies in
  // (2^63, 2^65).
  struct Quotient {
    Wide q, r;
  };
  static Quotient Divide(std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(CSVD_SOFT_EXT_PORTABLE)
    // The leading quotient bit (a < 2b: both have bit 63 set), then (rest 2^64) / b by the
    // processor's 128-by-64-bit division, whose quotient fits its 64 bits as rest < b. (The
    // compiler's 128-bit division is a library call.)
    const bool top = a >= b;
    std::uint64_t q, r;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(std::uint64_t(0)), "d"(top ? a - b : a), "rm"(b));
    return {(Wide(top ? 1 : 0) << 64) | q, Wide(r)};
#elif defined(__SIZEOF_INT128__) && !defined(CSVD_SOFT_EXT_PORTABLE)
    const Wide num = Wide(a) << 64;
    return {num / b, num % b};
#else
    // The leading quotient bit, then (rest 2^64) / b with rest < b in two 32-bit digits, each
    // estimated from the leading half of b and corrected (at most twice), as in long division.
    const bool top = a >= b;
    const std::uint64_t rest = top ? a - b : a;
    constexpr std::uint64_t kDigit = 1ULL << 32;
    const std::uint64_t b1 = b >> 32, b0 = b & (kDigit - 1);
    std::uint64_t q1 = rest / b1, rhat = rest - q1 * b1;
    while (q1 >= kDigit || q1 * b0 > (rhat << 32)) {
      --q1;
      rhat += b1;
      if (rhat >= kDigit) break;
    }
    const std::uint64_t mid = (rest << 32) - q1 * b;  // (rest 2^32 - q1 b) < b, modulo 2^64
    std::uint64_t q0 = mid / b1;
    rhat = mid - q0 * b1;
    while (q0 >= kDigit || q0 * b0 > (rhat << 32)) {
      --q0;
      rhat += b1;
      if (rhat >= kDigit) break;
    }
    const std::uint64_t rem = (mid << 32) - q0 * b;
    return {Wide::Of(top ? 1 : 0, (q1 << 32) + q0), Wide(rem)};
#endif
  }

  // floor(sqrt(v)) for v in [2^126, 2^128). A double root r is within 2^12 of it; one Newton
  // step (v - r^2) / 2r, itself formed in double (its own error is far below 1), brings r
  // within one or two of it, and the last steps are exact.
  static std::uint64_t Isqrt(Wide v) {
    constexpr Wide kMax = ~std::uint64_t(0);
    const double d = std::sqrt(double(std::uint64_t(v >> 64)) * 0x1p64 + double(std::uint64_t(v)));
    Wide r = d >= 0x1p64 ? kMax : std::uint64_t(d);
    const Wide rr = r * r;
    const Wide diff = rr > v ? rr - v : v - rr;
    const double step = (double(std::uint64_t(diff >> 64)) * 0x1p64 + double(std::uint64_t(diff))) /
                        (2 * double(std::uint64_t(r)));
    const Wide k = std::uint64_t(step);
    r = rr > v ? r - k : r + k;
    if (r > kMax) r = kMax;
    while (r * r > v) --r;
    while (r < kMax && (r + 1) * (r + 1) <= v) ++r;
    return std::uint64_t(r);
  }
};
