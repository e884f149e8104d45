// Complex singular value decomposition: Householder bidiagonalization, implicitly shifted QR on
// the real bidiagonal, ordering and back-transformation.
//
// Numeric model: every complex value is extended precision (ext, a 64-bit mantissa: long double
// where that is the x87 format, else SoftExt, the same arithmetic in software; csvd_ext.h); every
// real scalar and vector is float. Expressions are evaluated in extended precision and rounded
// to float only where they are stored into a float or passed to a float parameter; the modulus
// of a complex value and the real divisors of complex values are double precision. Each rounding
// point below is a call of ToSingle, ToDouble or SqrtSingle (ModulusSingle is ToDouble, then
// ToSingle), of Product or Quotient, one float operation that their comments show to be ToSingle
// of the extended one, Dot's one rounding of a double sum, which its comment shows to be ToSingle
// of the extended sum, or the final ScaleSingle of the singular values; every float read into an
// expression is widened with ext(...) first, since float arithmetic would round after each
// operation.
#include "svd/csvd.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "svd/csvd_entry.h"
#include "svd/csvd_internal.h"
#include "svd/model_environment.h"

// Builds that round elsewhere than the code says, or drop the checks the results depend on,
// would compute something other than this routine: they stop here. -funsafe-math-optimizations
// shows only through its parts' macros; -mfpmath=387 (the 32-bit default) through
// FLT_EVAL_METHOD 2, as float and double then round to extended precision, not their own.
#if defined(__FAST_MATH__)
#error "CSVD cannot be built with -ffast-math: roundings would move and NaN checks vanish"
#elif defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "CSVD cannot be built with -funsafe-math-optimizations: roundings and zero signs would move"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "CSVD cannot be built with -ffinite-math-only: the checks for NaN and Inf would vanish"
#elif defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "CSVD needs float and double evaluated in their own precision (SSE, not -mfpmath=387)"
#endif

namespace csvd_internal {

// Unqualified, so that an ext argument finds SoftExt's own functions where ext is that type;
// float and double arguments, and long double ones, reach std's.
using std::fabs;
using std::ilogb;
using std::isfinite;
using std::scalbn;
using std::sqrt;

// The only places where a value loses precision; each call is a rounding point.
float ToSingle(ext x) { return static_cast<float>(x); }     // stored into a real scalar
double ToDouble(ext x) { return static_cast<double>(x); }   // a modulus or a real divisor
float SqrtSingle(ext x) { return std::sqrt(ToSingle(x)); }  // sqrt takes a float argument
// x * 2^e: exact, except that a result below float's normal range is rounded (to nearest).
float ScaleSingle(float x, int e) { return std::ldexp(x, e); }

constexpr Complex cZero(kExtZero, kExtZero);
constexpr Complex cOne(kExtOne, kExtZero);

// Complex arithmetic on the parts, each result part rounded to extended precision only. The
// product is the plain formula, without the recovery of infinities that operator* may add.
// On SoftExt, ProductSum and ProductDifference (csvd_ext.h) are those sums in its fused form.
CSVD_EXT_INLINE Complex Mul(const Complex& p, const Complex& q) {
#if CSVD_X87_EXT
  return {p.real() * q.real() - p.imag() * q.imag(), p.real() * q.imag() + p.imag() * q.real()};
#else
  return {ProductDifference(p.real(), q.real(), p.imag(), q.imag()),
          ProductSum(p.real(), q.imag(), p.imag(), q.real())};
#endif
}
// conj(p) * q, the same bits as Mul(conj(p), q).
CSVD_EXT_INLINE Complex ConjMul(const Complex& p, const Complex& q) {
#if CSVD_X87_EXT
  return {p.real() * q.real() + p.imag() * q.imag(), p.real() * q.imag() - p.imag() * q.real()};
#else
  return {ProductSum(p.real(), q.real(), p.imag(), q.imag()),
          ProductDifference(p.real(), q.imag(), p.imag(), q.real())};
#endif
}
Complex Scale(const Complex& p, ext r) { return {p.real() * r, p.imag() * r}; }
Complex DivReal(const Complex& p, double d) { return {p.real() / ext(d), p.imag() / ext(d)}; }

// |z| in extended precision, delivered in double: sqrt(re^2 + im^2) on the parts as they are.
// The model scales both parts by a common power of two 2^-e first (e = ilogb of the larger part)
// and scales the root back, so that no square overflows or underflows; leaving that out changes
// no delivered double. With big the larger part:
// - big in (2^-8000, 2^8000): big^2 lies far inside extended's normal range, and so does the sum.
//   Scaling by 2^-2e (even) commutes with every rounding whose result is normal, and the root of
//   2^-2e S is 2^-e times the root of S exactly; so where both squares are normal both ways give
//   one value. Otherwise the smaller square underflows one way (below 2^-16382 unscaled, or the
//   scaled smaller part below 2^-8191): it is below 2^-382 times the larger square, also the
//   other way, as scaling keeps the ratio, and rounded it stays below half an ulp of the rounded
//   larger square (at least 2^-65 times it). Such an addend leaves the sum at the larger square
//   both ways: the same sum again.
// - big >= 2^8000: |z| >= 2^8000, which rounds to +inf in double; unscaled, the sum is that large
//   or +inf (a square overflows past 2^16384), and its root rounds to +inf as well.
// - big <= 2^-8000: |z| <= 2^-7999, which rounds to +0 in double; unscaled, the squares are +0 or
//   tiny, the root as small, and it rounds to +0 too. A zero z gives sqrt(+0) = +0 either way.
// std::abs (hypot) rounds differently and is not used.
double Modulus(const Complex& z) {
  const ext re = z.real(), im = z.imag();
  return ToDouble(sqrt(re * re + im * im));
}

// The modulus stored into a float: rounded to double as delivered, then once more. The two
// roundings are not one: an extended modulus just above a float midpoint rounds to the midpoint
// in double, and then to even.
float ModulusSingle(const Complex& z) { return ToSingle(ext(Modulus(z))); }

// Squared modulus from the parts rounded to float; the squares and the sum in extended precision,
// the sum rounded once.
float Norm(Complex a) {
  const float re = ToSingle(a.real()), im = ToSingle(a.imag());
  return ToSingle(ext(re) * ext(re) + ext(im) * ext(im));
}

// The real element: an ext that stands for a complex value whose imaginary part is a zero. The
// stages below are written once over the element's operations and run on either element. On a
// matrix whose every imaginary part is a zero (of either sign) the complex element keeps zeros as
// imaginary parts throughout, and the real element, computing on the real parts alone, keeps
// every value equal as a number to the complex element's real part: the same bits, or zeros that
// may differ in sign. By induction over the operations, while every value is finite:
// - p q: the real part p.re q.re - p.im q.im subtracts a product of zeros, a zero, and x - 0 is
//   x as a number (x itself unless x is a zero); the imaginary part p.re q.im + p.im q.re is a
//   sum of two zeros, a zero. conj(p) q likewise, with the signs of the zero terms exchanged.
// - A sum, a difference, a negation, a conjugate, a product with a real factor and a quotient by
//   a positive divisor act on each part alone: on the real part as the real element does, and
//   a zero imaginary part stays a zero (0 +- 0, -0, 0 r, 0 / d).
// - |z|^2 = re^2 + im^2, where im^2 is +0 and re^2 is not below +0: re^2 + (+0) is re^2, also
//   in its sign; so the modulus and the squared norm are those of the real part alone.
// Operations on values equal as numbers round to values equal as numbers, and comparisons of
// them agree: every float of the routine (norms, the bidiagonal, rotations, s), every branch and
// every element has one value either way, and an element that is not a zero has the same bits.
// Only the sign of a zero that an operation made (an exact cancellation, a product with a zero
// factor) can differ, which the real element cannot follow without the signs of the imaginary
// zeros. Such a zero leaves the inner products alike (a running sum from +0 is never -0, and a
// zero addend leaves it as it is), and otherwise flows only into zeros (products) or into
// another addend's bits (sums). So a result of which no element is a zero has the complex
// element's bits, and one with a zero is recomputed on the complex element by the caller
// (Settled). A value beyond the extended range can arise only in the extra columns (A near 1 and
// its unitary factors stay far inside it): the first one arises at one operation either way, and
// every later operation on its column keeps a non-finite element in it (a product with an
// infinity is infinite or NaN, a sum with one infinite or NaN), so the column's result shows it
// and is recomputed too. Each operation's real form below is the real part of the complex one.
// On SoftExt forced inline into the loops, as the complex element's products are: a call for
// every product would cost more than the product.
CSVD_EXT_INLINE ext Mul(ext p, ext q) { return p * q; }
CSVD_EXT_INLINE ext ConjMul(ext p, ext q) { return p * q; }
CSVD_EXT_INLINE ext Scale(ext p, ext r) { return p * r; }
ext DivReal(ext p, double d) { return p / ext(d); }
// sqrt(re^2 + (+0)) is sqrt(x * x), which is |x| for every x but a NaN, so the square and the
// root are left out. Where x * x is normal (2^-8191 <= |x| < 2^8191) it is x^2 (1 + d) with
// |d| <= 2^-64, and its exact root |x| sqrt(1 + d) lies within |x| |d| / (1 + sqrt(1 - |d|)),
// less than |x| 2^-64 / (2 - 2^-64), of |x|: with |x| = M 2^e, 1 <= M <= 2 - 2^-63, that is
// below 2^(e-64), half the spacing of the extended values around |x|, so the root rounds to
// |x|. (Below |x| = 2^e the spacing is half as large, but there d = 0 and the root is exact.)
// Beyond that range both sides are below 2^-8190, which round to +0 in double, or at least
// 2^8191 (x * x at most +inf), which round to +inf; a zero gives sqrt(+0) = +0 = |x|.
double Modulus(ext x) { return ToDouble(fabs(x)); }
float ModulusSingle(ext x) { return ToSingle(ext(Modulus(x))); }
float Norm(ext a) {  // ToSingle(re^2 + (+0)), from the part rounded to float
  const float re = ToSingle(a);
  return ToSingle(ext(re) * ext(re));
}

// conj(z), the real part unchanged.
Complex Conj(const Complex& z) { return conj(z); }
ext Conj(ext x) { return x; }
// Both parts times 2^e, exactly.
Complex ScalePower(const Complex& z, int e) { return {scalbn(z.real(), e), scalbn(z.imag(), e)}; }
ext ScalePower(ext x, int e) { return scalbn(x, e); }
// The real part set to r (the imaginary part stays as it is).
void SetReal(Complex& z, ext r) { z.real(r); }
void SetReal(ext& x, ext r) { x = r; }
bool Finite(const Complex& z) { return isfinite(z.real()) && isfinite(z.imag()); }
bool Finite(ext x) { return isfinite(x); }

// ToSingle(ext(a) * ext(b)) for floats: the float product, rounded once. The product of two
// floats is exact in extended precision (48 bits, and extended's exponent range holds every one),
// so the model rounds the exact product once to float, as float multiplication does, with the
// same rounding of a product below float's normal range (to nearest on the subnormal grid),
// beyond it (to infinity) and the same sign of a zero or an infinity (the operands' signs
// combined). A NaN operand is passed on, quieted, and an invalid product is the default NaN, on
// both units; but of two NaN operands each unit passes on one by its own rule, the x87 unit's
// by the order its instructions take them. So every NaN is taken from the extended expression.
float Product(float a, float b) {
  const float p = a * b;
  if (p == p) return p;
  return ToSingle(ext(a) * ext(b));
}

// ToSingle(ext(f) / ext(w)) for floats: the float quotient, rounded once. The model rounds the
// exact quotient q = f / w to extended precision and that to float; the first rounding never
// moves q across a point where the float rounding changes, so both give the float quotient.
// Those points are the midpoints m between neighbouring floats (the one past the largest float,
// 2^128 - 2^103, is where a value rounds to infinity): odd multiples of 2^(e-24) for
// 2^e <= |m| < 2^(e+1) and e >= -126, odd multiples of 2^-150 below. Every m has at most 25
// bits, so it is an extended value, and rounding is monotonic: the rounded q lies on q's side of
// every m, or on m itself. Suppose it is m, with q != m, for finite f and w != 0 (2^g <= |w| <
// 2^(g+1)). Then |q - m| <= 2^(e-64), half an extended step at m, and f - m w = w (q - m) is
// not zero and below 2^(g+1) 2^(e-64) = 2^(e+g-63) in magnitude. But a non-zero float in
// [2^E, 2^(E+1)) is a multiple of 2^(E-23), a subnormal one included (of 2^-149, with E <= -127);
// so m w is a multiple of 2^(e-24) 2^(g-23) = 2^(e+g-47) (of 2^(g-173) below 2^-126), and f, of
// magnitude |q| |w| > 2^(e-1) 2^g, a multiple of 2^(e+g-24): f - m w is a non-zero multiple of
// 2^(e+g-47), too large. Below 2^-126 (e <= -127, e >= -150) it is a multiple of 2^(g-174),
// against a bound of 2^(g+1) 2^(-127-64): too large as well. So the quotient in float, correctly
// rounded to subnormals and to infinity, is the model's. The exact cases agree in sign too: a
// zero f or an infinite w gives a signed zero, an infinite f or a zero w a signed infinity (f / 0
// is that infinity, not NaN, both ways). Only NaN results (a NaN operand, 0 / 0, inf / inf) take
// the extended expression, for its choice of NaN (see Product).
float Quotient(float f, float w) {
  const float q = f / w;
  if (q == q) return q;
  return ToSingle(ext(f) / ext(w));
}

// Whether the double sum s of two float products (exact in double: at most 48 bits, of magnitude
// 0 or 2^-298 .. 2^256) rounds to the float that the products' extended sum does. It does unless
// s is a midpoint between two floats: a midpoint is a double, so none lies strictly between the
// exact sum and s, and the extended sum, nearer still to the exact one, is the midpoint only if
// s is. The low 29 of a double's 52 fraction bits tell a midpoint where floats have 24 bits: in
// [2^-125, 2^128), where the point at which float rounding turns to infinity, 2^128 - 2^103, is
// a midpoint too. Elsewhere only a zero is certain: the sum of two doubles is zero only where
// the exact sum is, and then it has the extended sum's sign, as the products' zeros have.
// Subnormal sums (the float grid is coarser there) and non-finite ones are not decided.
inline bool Decided(double s) {
  std::uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  const double mag = std::fabs(s);
  return (mag >= 0x1p-125 && mag < 0x1p128 && (bits & 0x1FFFFFFF) != 0x10000000) || mag == 0;
}

// ToSingle(ext(a) * ext(b) + ext(c) * ext(d)) for floats, mostly without the x87 unit: the
// double sum of the products, rounded to float where Decided, else the extended expression.
float Dot(float a, float b, float c, float d) {
  const double s = double(a) * double(b) + double(c) * double(d);
  if (Decided(s)) return static_cast<float>(s);
  return ToSingle(ext(a) * ext(b) + ext(c) * ext(d));
}

// Length sqrt(f^2 + h^2) of a plane rotation. The sum of squares is rounded to float before the
// root, except where float cannot hold it (zero, subnormal or overflow) although it is a finite,
// non-zero extended value: then the root of the extended sum, so that ordinary values at extreme
// scales give a finite, non-zero length instead of a division by zero.
float RotLen(float f, float h) {
  const float fast = Dot(f, f, h, h);
  if (std::isnormal(fast)) return std::sqrt(fast);  // the sum rounded to a normal float
  const ext sum = ext(f) * ext(f) + ext(h) * ext(h);
  const float rounded = ToSingle(sum);
  if (std::isnormal(rounded) || sum == 0 || !isfinite(sum)) return std::sqrt(rounded);
  return ToSingle(sqrt(sum));
}

// An empty statement that the compiler may neither drop nor move: a branch that holds it stays a
// branch, not conditional moves, and a loop that holds it stays a loop, not a call of the
// library's memcpy, whose set-up costs more than copying the few elements here. It emits no
// instruction and changes no value.
inline void Keep() { asm volatile(""); }

// The leading n-by-n block of U or V while the QR sweeps run. It is real, and a rotation reads
// only the float rounding of each element, so that is what the sweeps keep: col[c][j] for
// element (j, c). An element's extended value is the one the last rotation of its column made;
// that rotation's float inputs are kept per column and the extended values are formed once,
// by Store, instead of writing both extended parts of every element at every rotation.
struct RealFactor {
  float col[maxA][maxA];     // col[c][j] = element (j, c), rounded to float
  float own[maxA][maxA];     // column c as the last rotation of c found it
  float other[maxA][maxA];   // the other column of that rotation, as it found it
  float cs[maxA], sn[maxA];  // element (j, c) = cs[c] own[c][j] + sn[c] other[c][j]
  bool rotated[maxA];        // false: column c is still the unit column
  bool negated[maxA];        // the sign correction negated column c
};

// The identity in floats, copied as bytes into the unit start of a factor.
constexpr float kIdentity[maxA][maxA] = {{1},
                                         {0, 1},
                                         {0, 0, 1},
                                         {0, 0, 0, 1},
                                         {0, 0, 0, 0, 1},
                                         {0, 0, 0, 0, 0, 1},
                                         {0, 0, 0, 0, 0, 0, 1},
                                         {0, 0, 0, 0, 0, 0, 0, 1}};

// The floats of columns 0..n-1 only: the sweeps read no other.
void SetUnit(RealFactor& z, int n) {
  for (int c = 0; c < maxA; ++c) z.rotated[c] = z.negated[c] = false;
  for (int c = 0; c < n; ++c) {
    std::memcpy(z.col[c], kIdentity[c], sizeof z.col[c]);
    Keep();
  }
}

// Columns x, y, rows 0..n-1: x <- cs x + sn y, y <- cs y - sn x, in extended precision from
// the float elements. (cs y + (-sn) x has the same bits as cs y - sn x.) On the x87 unit the
// extended expressions cost less than Dot's check of the double sums.
void RotateColumns(RealFactor& z, int n, int x, int y, float cs, float sn) {
  for (int j = 0; j < n; ++j) {
    z.own[x][j] = z.other[y][j] = z.col[x][j];
    z.own[y][j] = z.other[x][j] = z.col[y][j];
  }
  z.cs[x] = z.cs[y] = cs;
  z.sn[x] = sn;
  z.sn[y] = -sn;
  z.rotated[x] = z.rotated[y] = true;
  for (int j = 0; j < n; ++j) {
#if CSVD_X87_EXT
    z.col[x][j] = ToSingle(ext(cs) * ext(z.own[x][j]) + ext(sn) * ext(z.other[x][j]));
    z.col[y][j] = ToSingle(ext(cs) * ext(z.own[y][j]) - ext(sn) * ext(z.other[y][j]));
#else  // the same roundings (Dot), without most of the software type's operations
    z.col[x][j] = Dot(cs, z.own[x][j], sn, z.other[x][j]);
    z.col[y][j] = Dot(cs, z.own[y][j], -sn, z.other[y][j]);
#endif
  }
}

// The elements of a unit column, [negated][on the diagonal], and a unit row whose element maxA
// is the one, all copied as bytes: no rounding and no trip through the x87 registers. At
// namespace scope, since a table local to Store would be built on the stack at every call,
// through the x87 registers.
// Zero and one of each element as well; the real element's are the complex ones' real parts.
template <class E>
struct Units;
template <>
struct Units<Complex> {
  static constexpr Complex kZero = cZero, kOne = cOne;
  static constexpr Complex kUnit[2][2] = {{cZero, cOne},
                                          {{-kExtZero, -kExtZero}, {-kExtOne, -kExtZero}}};
  static constexpr Complex kUnitRow[2 * maxA] = {{}, {}, {}, {}, {}, {}, {}, {}, cOne};
};
template <>
struct Units<ext> {
  static constexpr ext kZero = kExtZero, kOne = kExtOne;
  static constexpr ext kUnit[2][2] = {{kExtZero, kExtOne}, {-kExtZero, -kExtOne}};
  static constexpr ext kUnitRow[2 * maxA] = {
      kExtZero, kExtZero, kExtZero, kExtZero, kExtZero, kExtZero, kExtZero, kExtZero,
      kExtOne,  kExtZero, kExtZero, kExtZero, kExtZero, kExtZero, kExtZero, kExtZero};
};
template <class E>
E Zero() {
  return Units<E>::kZero;
}
template <class E>
E One() {
  return Units<E>::kOne;
}

// Columns 0..cols-1, rows 0..rows-1 of the factor into out: the leading n-by-n block from the
// sweeps (a rotated element as a real stored into a complex one, imaginary part +0; a negated
// column with both parts negated), the rest unit columns. Every element of the first n
// columns starts as its unit constant, whose imaginary part (+0, or -0 when negated) is also
// that of a rotated element; a rotated element then takes its real part, the one value formed
// in extended precision. Columns n..cols-1 of row j are never negated: elements
// maxA + n - j .. maxA + cols - 1 - j of the unit row, copied one by one; a row j >= maxA meets
// no one among columns below maxA, and takes elements n..cols-1, all zero. A rotated element's
// products of floats are exact in double as in extended (48 bits, within both ranges), so the
// extended sum of the two doubles is the expression's, the same sum rounded once. (So it is for
// infinite or NaN factors too, but for a product of two NaNs, whose bits the expression does not
// fix either: the x87 unit passes on one of them by the order the compiled code takes them. The
// factor holds finite floats only, the rotations of finite data.)
template <class E>
void Store(const RealFactor& z, int n, int rows, int cols, E out[][maxA]) {
  for (int j = 0; j < rows; ++j) {
    for (int c = 0; c < n; ++c) {
      const bool neg = z.negated[c];
      std::memcpy(&out[j][c], &Units<E>::kUnit[neg][j == c], sizeof(E));
      if (j < n && z.rotated[c]) {
        const ext e = ext(double(z.cs[c]) * double(z.own[c][j])) +
                      ext(double(z.sn[c]) * double(z.other[c][j]));
        SetReal(out[j][c], neg ? -e : e);
      }
    }
    const int unit = j < maxA ? maxA - j : 0;
    for (int c = n; c < cols; ++c) {
      std::memcpy(&out[j][c], &Units<E>::kUnitRow[unit + c], sizeof(E));
      Keep();
    }
  }
}

// Rows x, y of the extra columns n..np-1 of a: the same rotation on complex elements, unrounded.
template <class E>
void RotateRows(E a[][maxA], int n, int np, int x, int y, float cs, float sn) {
  for (int j = n; j < np; ++j) {
    const E q = a[x][j], r = a[y][j];
    a[x][j] = Scale(q, ext(cs)) + Scale(r, ext(sn));
    a[y][j] = Scale(r, ext(cs)) - Scale(q, ext(sn));
  }
}

// Every part of columns j0..j1-1 of a multiplied by 2^e, exactly.
template <class E>
void ScaleColumns(E a[][maxA], int m, int j0, int j1, int e) {
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) a[i][j] = ScalePower(a[i][j], e);
}

// An extended value x held as two doubles: hi = x rounded to double, lo = -(hi - x). Loading the
// pair (two double loads and one extended add) costs less than loading the 80-bit value, which
// pays for the reflection vectors, read once per column or row they act on. ext(hi) + ext(lo)
// is x again, bit for bit, wherever Exact holds: x = 0, or 2^-1010 <= |hi| < 2^1023, which
// makes 2^-1011 < |x| < 2^1023 (x lies within half a last place of hi).
// - Then hi is finite, and x - hi, a multiple of x's last place 2^(ex-63) >= 2^-1074 no larger
//   than half of hi's last place 2^(ex-52), has at most 11 significant bits: it is exact in
//   extended as hi - x, and a double as lo.
// - The extended sum hi + lo is then x itself, a representable value, so it is exact.
// - Signs of zero, in round to nearest: for hi = x (a zero x included) hi - x is +0, lo is -0,
//   and hi + (-0) is hi with its sign.
//
// Split gives hi and lo of x, and false where x is not Exact. It is no rounding point of the
// model: lo keeps the rest. The test is made on hi, in double, so that it loads no 80-bit
// constants.
static inline bool Split(ext x, double& hi, double& lo) {
  hi = static_cast<double>(x);
  lo = static_cast<double>(-(ext(hi) - x));
  const double mag = std::fabs(hi);
  return (mag >= 0x1p-1010 && mag < 0x1p1023) || x == 0;
}

bool Exact(ext x) {
  double hi, lo;
  return Split(x, hi, lo);
}

// z as a Pair; false, with p unusable, where a part is not Exact.
bool ToPair(const Complex& z, Pair& p) {
  const bool re = Split(z.real(), p.reHi, p.reLo);
  return Split(z.imag(), p.imHi, p.imLo) && re;
}

Complex FromPair(const Pair& p) { return {ext(p.reHi) + ext(p.reLo), ext(p.imHi) + ext(p.imLo)}; }

// The real element's pair: the real part's alone.
bool ToPair(ext x, RealPair& p) { return Split(x, p.hi, p.lo); }
ext FromPair(const RealPair& p) { return ext(p.hi) + ext(p.lo); }

template <class E>
struct PairType {
  using type = Pair;
};
template <>
struct PairType<ext> {
  using type = RealPair;
};
template <class E>
using PairOf = typename PairType<E>::type;

// The elements of a reflection vector, read by index: either straight from a (column k or row
// k) or from their pairs. Both give the same extended values, so a stage written once over a
// Vector gives the same bits with either.
template <class E>
struct ColumnOf {
  const E (*a)[maxA];
  int k;
  E operator()(int i) const { return a[i][k]; }
};
template <class E>
struct RowOf {
  const E (*a)[maxA];
  int k;
  E operator()(int j) const { return a[k][j]; }
};
template <class E>
struct Pairs {
  PairOf<E> e[maxA];
  E operator()(int i) const { return FromPair(e[i]); }
};

// Tells the compiler that memory may have changed: what it would otherwise keep in the eight x87
// registers from one column to the next (a phase factor, an element of a reflection vector,
// h), and so spill around the inner loops as 80-bit values, is read again from where it lies,
// as doubles or pairs or one 80-bit load. It emits no instruction and changes no value.
inline void Reread() { asm volatile("" ::: "memory"); }

// Forming the pairs pays when the vector acts on at least this many columns or rows, and only
// on the x87 unit. On the software extended type an element is two SoftExt values read from
// memory either way, and the pair's sum would be one more software addition per read. The plain
// elements give the same bits, as above (SoftExt computes what the x87 unit does, so the pairs
// would be exact there too). A real element's pair saves less than a complex one's (one 80-bit
// load per use against two) for the same cost per element, and pays from more uses on (timed:
// from 4 on it is as fast or faster at every shape, with 2 up to 4 % slower at 2x2 to 4x4).
template <class E>
constexpr int kPairsFrom = 2;
template <>
constexpr int kPairsFrom<ext> = 4;

// The pairs of elements first..last-1 of x into y; false where one is not Exact.
template <class Vector, class E>
bool Load(const Vector& x, int first, int last, Pairs<E>& y) {
  bool exact = true;
  for (int i = first; i < last; ++i) exact = ToPair(x(i), y.e[i]) && exact;
  return exact;
}

// apply(v) for the vector x, elements first..last-1, that acts on `uses` columns or rows: v is
// its Pairs where that pays, the elements fit the maxA pairs (a column of a matrix with more
// rows does not) and every element is Exact, else x itself. Same bits either way.
// Only elements first..last-1 of y are formed, and only those are read; g++ at -O3 cannot see
// that through the inlined passes and would warn of the others.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class Vector, class Apply>
void WithPairs(const Vector& x, int first, int last, int uses, const Apply& apply) {
  using E = decltype(x(first));
  Pairs<E> y;
  if (CSVD_X87_EXT && uses >= kPairsFrom<E> && last <= maxA && Load(x, first, last, y))
    apply(y);
  else
    apply(x);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The phase of a pivot of modulus w: 1 for a zero pivot, else the pivot divided by w. Where w
// lies in float's subnormal range it has lost its relative precision and the phase would not
// have unit length, so the pivot is divided by its double modulus instead.
template <class E>
E PhaseOfPivot(const E& x, float w) {
  if (w == 0) return One<E>();
  return DivReal(x, std::isnormal(w) ? double(w) : Modulus(x));
}
Complex PivotPhase(const Complex& x, float w) { return PhaseOfPivot(x, w); }
ext PivotPhase(ext x, float w) { return PhaseOfPivot(x, w); }

// Matrices with more rows than maxA have long columns, and a reflection's passes over them are
// bound by the memory they stream (a row of a or u is 256 bytes, of which one column uses 32),
// not by the arithmetic. There a pass serves two columns at once, each column's sum still over
// its rows in increasing order, and the rows a pass will reach are fetched ahead. Every element
// is formed by the operations of the column-at-a-time code for short columns, in its order:
// the columns are independent of each other (a reflection reads its vector, a column it does
// not change, and each column's own elements), so which columns share a pass changes no value.

// Rows fetched ahead of a pass over a long column.
constexpr int kAhead = 8;

// Asks the memory system for the cells at p; changes no value.
inline void Ahead(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// q[c] += conj(y(i)) x[i][j0 + c] for i = first..last-1 in increasing order, c < count; y(i) is
// a[i][k] (the rows fetched ahead are those of a and x).
template <class E>
void Dots(const E a[][maxA], int k, const E x[][maxA], int first, int last, int j0, int count,
          E q[]) {
  int c = 0;
  for (; c + 1 < count; c += 2) {
    const int j = j0 + c;
    E q0 = q[c], q1 = q[c + 1];
    for (int i = first; i < last; ++i) {
      const int ahead = i + kAhead < last ? i + kAhead : i;
      Ahead(&a[ahead][k]);
      Ahead(&x[ahead][j]);
      const E yi = a[i][k];
      q0 += ConjMul(yi, x[i][j]);
      q1 += ConjMul(yi, x[i][j + 1]);
    }
    q[c] = q0;
    q[c + 1] = q1;
  }
  if (c < count) {
    const int j = j0 + c;
    E q0 = q[c];
    for (int i = first; i < last; ++i) {
      const int ahead = i + kAhead < last ? i + kAhead : i;
      Ahead(&a[ahead][k]);
      Ahead(&x[ahead][j]);
      q0 += ConjMul(a[i][k], x[i][j]);
    }
    q[c] = q0;
  }
}

// x[i][j0 + c] -= q[c] y(i) for i = first..last-1, c < count; y(i) is a[i][k].
template <class E>
void Updates(const E a[][maxA], int k, E x[][maxA], int first, int last, int j0, int count,
             const E q[]) {
  int c = 0;
  for (; c + 1 < count; c += 2) {
    const int j = j0 + c;
    const E q0 = q[c], q1 = q[c + 1];
    for (int i = first; i < last; ++i) {
      const int ahead = i + kAhead < last ? i + kAhead : i;
      Ahead(&a[ahead][k]);
      Ahead(&x[ahead][j]);
      const E yi = a[i][k];
      x[i][j] -= Mul(q0, yi);
      x[i][j + 1] -= Mul(q1, yi);
    }
  }
  if (c < count) {
    const int j = j0 + c;
    const E q0 = q[c];
    for (int i = first; i < last; ++i) {
      const int ahead = i + kAhead < last ? i + kAhead : i;
      Ahead(&a[ahead][k]);
      Ahead(&x[ahead][j]);
      x[i][j] -= Mul(q0, a[i][k]);
    }
  }
}

// ReflectColumns for a long column (y(i) = a[i][k]): all sums in one set of passes, then row k,
// then the rest of every column.
template <class E>
void ReflectLongColumns(E a[][maxA], int m, int np, int k, const double& h, const E& phase) {
  const int j1 = k + 1, count = np - j1;
  E q[maxA];
  for (int c = 0; c < count; ++c) q[c] = Zero<E>();
  Dots(a, k, a, k, m, j1, count, q);
  for (int c = 0; c < count; ++c) {
    q[c] = DivReal(q[c], h);
    a[k][j1 + c] = Mul(a[k][j1 + c] - Mul(q[c], a[k][k]), phase);
  }
  Updates(a, k, a, k + 1, m, j1, count, q);
}

// The left reflection of column step k, y(i) = a[i][k], on columns k+1..np-1 of a, with the
// phase factor of row k.
template <class Vector, class E>
void ReflectColumns(const Vector& y, E a[][maxA], int m, int np, int k, const double& h,
                    const E& phase) {
  for (int j = k + 1; j < np; ++j) {
    Reread();
    E q = Zero<E>();
    for (int i = k; i < m; ++i) q += ConjMul(y(i), a[i][j]);
    Reread();
    q = DivReal(q, h);
    a[k][j] = Mul(a[k][j] - Mul(q, y(k)), phase);
    for (int i = k + 1; i < m; ++i) a[i][j] -= Mul(q, y(i));
  }
}

// The right reflection of row step k, y(j) = a[k][j], on rows k+1..m-1 of a, with the phase
// factor of column k+1. Through a long column (m > maxA) the rows it will reach are fetched
// ahead.
template <class Vector, class E>
void ReflectRows(const Vector& y, E a[][maxA], int m, int n, int k, const double& h,
                 const E& phase) {
  const int k1 = k + 1;
  const bool ahead = m > maxA;
  for (int i = k1; i < m; ++i) {
    if (ahead) Ahead(&a[i + kAhead < m ? i + kAhead : i][k1]);
    Reread();
    E q = Zero<E>();
    for (int j = k1; j < n; ++j) q += ConjMul(y(j), a[i][j]);
    Reread();
    q = DivReal(q, h);
    a[i][k1] = Mul(a[i][k1] - Mul(q, y(k1)), phase);
    for (int j = k1 + 1; j < n; ++j) a[i][j] -= Mul(q, y(j));
  }
}

// Reduces A to the real upper bidiagonal (b, c), c[0] = 0, by alternating left (column k) and
// right (row k) reflections, each followed by the phase factor that makes its entry real and
// non-negative. The reflection vectors stay in a; the extra columns get the left ones. A column
// or row whose squared norm does not exceed tol is left alone and gives a zero entry.
template <class E>
void Bidiagonalize(E a[][maxA], int m, int n, int np, float b[], float c[]) {
  constexpr float tol = 1.5e-31f;  // bit pattern 0C42B60D
  c[0] = 0;
  for (int k = 0;; ++k) {
    const int k1 = k + 1;

    float z = 0;
    if (m > maxA)  // a long column: its rows fetched ahead
      for (int i = k; i < m; ++i) {
        Ahead(&a[i + kAhead < m ? i + kAhead : i][k]);
        z = ToSingle(ext(z) + ext(Norm(a[i][k])));
      }
    else
      for (int i = k; i < m; ++i) z = ToSingle(ext(z) + ext(Norm(a[i][k])));
    b[k] = 0;
    if (z > tol) {
      z = SqrtSingle(ext(z));
      b[k] = z;
      const float w = ModulusSingle(a[k][k]);
      E q = PivotPhase(a[k][k], w);
      a[k][k] = Scale(q, ext(w) + ext(z));
      const double h = ToDouble((ext(w) + ext(z)) * ext(z));  // |a[k][k]| * b[k]
      // The phase factor that makes b[k] real is applied to row k as each column is reflected;
      // it depends on the pivot alone, and nothing reads row k in between.
      const E phase = DivReal(-Conj(a[k][k]), Modulus(a[k][k]));
      if (k1 < np && m > maxA)
        ReflectLongColumns(a, m, np, k, h, phase);
      else if (k1 < np)
        WithPairs(ColumnOf<E>{a, k}, k, m, np - k1,
                  [&](const auto& y) { ReflectColumns(y, a, m, np, k, h, phase); });
    }
    if (k == n - 1) return;

    z = 0;
    for (int j = k1; j < n; ++j) z = ToSingle(ext(z) + ext(Norm(a[k][j])));
    c[k1] = 0;
    if (z > tol) {
      z = SqrtSingle(ext(z));
      c[k1] = z;
      const float w = ModulusSingle(a[k][k1]);
      E q = PivotPhase(a[k][k1], w);
      a[k][k1] = Scale(q, ext(w) + ext(z));
      const double h = ToDouble((ext(w) + ext(z)) * ext(z));        // |a[k][k1]| * c[k1]
      const E phase = DivReal(-Conj(a[k][k1]), Modulus(a[k][k1]));  // for column k1
      WithPairs(RowOf<E>{a, k}, k1, n, m - k1,
                [&](const auto& y) { ReflectRows(y, a, m, n, k, h, phase); });
    }
  }
}

// Starts s, t as b, c and returns eps = eta * max(b[k] + c[k]), the absolute threshold below
// which a bidiagonal entry counts as zero.
float Tolerance(const float b[], const float c[], int n, float s[], float t[]) {
  constexpr float eta = 1.5e-7f;  // bit pattern 34210FB0
  float eps = 0;
  for (int k = 0; k < n; ++k) {
    s[k] = b[k];
    t[k] = c[k];
    Keep();
    if (ext(t[k]) + ext(s[k]) > ext(eps)) eps = ToSingle(ext(t[k]) + ext(s[k]));
  }
  return ToSingle(ext(eta) * ext(eps));
}

// s[L-1] is negligible and t[L] is not: chase t[L] along row L-1 to column k by left rotations,
// so the block splits at L. Rotates columns of U and rows of the extra columns, never V.
template <class E>
void Cancel(E a[][maxA], int n, int np, int nu, int L, int k, float eps, float s[], float t[],
            RealFactor& u) {
  float cs = 0, sn = 1;
  const int L1 = L - 1;
  for (int i = L; i <= k; ++i) {
    const float f = Product(sn, t[i]);
    t[i] = Product(cs, t[i]);
    if (std::fabs(f) <= eps) return;
    const float h = s[i];
    const float w = RotLen(f, h);
    s[i] = w;
    cs = Quotient(h, w);
    sn = Quotient(-f, w);  // -ext(f) is ext(-f)
    if (nu > 0) RotateColumns(u, n, L1, i, cs, sn);
    if (np != n) RotateRows(a, n, np, L1, i, cs, sn);
  }
}

// The float that every value within b of v rounds to, into out, where there is one and it is a
// normal float of magnitude at most 2^127 (else false: NaN fails every comparison). The floats
// beside r = |v| rounded are normal and finite there, and the midpoints between them and r,
// where rounding turns, are doubles; rounding being monotonic, a value at or below a midpoint
// rounds there, so |v| - b and |v| + b computed strictly inside them are so exactly, too.
bool RoundsAlike(double v, double b, float& out) {
  const double mag = std::fabs(v);
  if (!(mag >= 0x1p-125 && mag <= 0x1p127)) return false;
  const float r = static_cast<float>(mag);
  std::uint32_t bits;
  std::memcpy(&bits, &r, sizeof bits);
  const std::uint32_t upBits = bits + 1, downBits = bits - 1;
  float up, down;
  std::memcpy(&up, &upBits, sizeof up);
  std::memcpy(&down, &downBits, sizeof down);
  const double above = (double(r) + double(up)) / 2, below = (double(r) + double(down)) / 2;
  if (!(mag - b > below && mag + b < above)) return false;
  out = v < 0 ? -r : r;
  return true;
}

// Shift from the trailing 2-by-2 block of the active block L..k (w = s[k]); returns the first
// f of the sweep. Both quotients are computed in double first, with a bound on how far the
// value lies from the model's extended one, and taken from it where RoundsAlike finds one float
// for the whole interval; else (ties, heavy cancellation, results outside float's normal range,
// NaN) from the extended expression. The bounds: for finite float operands no double or extended
// operation here overflows or underflows (every non-zero value of either lies between 2^-700 and
// 2^700, and a subnormal difference would be exact), so each rounds with a relative error below
// u (2^-53 in double, 2^-64 in extended), and 2 h y, a product of floats, is exact in both.
// - First: ((y - w)(y + w) + (g - h)(g + h)) / (2 h y). Each exact term, p = (y - w)(y + w) and
//   q likewise, reaches the result through five roundings (the two factors, their product, the
//   sum, the quotient), so each way the result lies within 5.01 u (|p| + |q|) / |2 h y| of the
//   exact quotient; both ways together, with the double products P and Q (within 3.01 u of p
//   and q, relative to them), within 5.02 2^-53 (|P| + |Q|) / |2 h y| of each other. The bound
//   passed is 2^-50 = 8 2^-53 times that sum, room enough for its own three roundings.
// - Second: ((x - w)(x + w) + h (y / (f + g) - h)) / x. f + g adds two values of one sign (g has
//   f's), so c = y / (f + g) lies within 2.01 u of the exact quotient, relative to it (an
//   infinite f makes c a zero both ways). The exact p = (x - w)(x + w) reaches the result
//   through five roundings, h (c - h) through four and c's error through four after it: each
//   way within (5.01 u |p| + 4.01 u |h (c - h)| + 2.02 u |h c|) / |x| of the exact result. With
//   the double values P, C and E = h (C - h), where |h (c - h)| <= 1.01 |E| + 2.02 u |h C| and
//   |h c| <= 1.01 |h C|, both ways lie within 5.03 2^-53 (|P| + |E| + 2 |h C|) / |x| of each
//   other; the bound passed is 2^-50 times that sum.
float Shift(const float s[], const float t[], int L, int k, float w) {
  const float x = s[L], y = s[k - 1], h = t[k];
  float g = t[k - 1], f;
  const double xd = double(x), yd = double(y), wd = double(w), hd = double(h), gd = double(g);
  const double p1 = (yd - wd) * (yd + wd), q1 = (gd - hd) * (gd + hd), d1 = 2 * hd * yd;
  if (!RoundsAlike((p1 + q1) / d1, 0x1p-50 * ((std::fabs(p1) + std::fabs(q1)) / std::fabs(d1)), f))
    f = ToSingle(((ext(y) - ext(w)) * (ext(y) + ext(w)) + (ext(g) - ext(h)) * (ext(g) + ext(h))) /
                 (2 * ext(h) * ext(y)));
  g = std::sqrt(Dot(f, f, 1, 1));  // SqrtSingle(ext(f) * ext(f) + 1): ext(1) * ext(1) is 1
  if (f < 0) g = -g;               // g takes the sign of f, positive for f = 0
  const double p2 = (xd - wd) * (xd + wd), c2 = yd / (double(f) + double(g)), e2 = hd * (c2 - hd);
  float r;
  if (RoundsAlike(
          (p2 + e2) / xd,
          0x1p-50 * ((std::fabs(p2) + std::fabs(e2) + 2 * std::fabs(hd * c2)) / std::fabs(xd)), r))
    return r;
  return ToSingle(
      ((ext(x) - ext(w)) * (ext(x) + ext(w)) + ext(h) * (ext(y) / (ext(f) + ext(g)) - ext(h))) /
      ext(x));
}

// cs = f / w, sn = h / w. A sweep can meet f = h = 0 exactly (an exact zero singular value,
// from exact data); the plane is then already reduced and the rotation is the identity, where
// the quotients would be NaN.
void Rotation(float f, float h, float w, float& cs, float& sn) {
  if (w == 0) {
    cs = 1;
    sn = 0;
    return;
  }
  cs = Quotient(f, w);
  sn = Quotient(h, w);
}

// One implicitly shifted QR sweep over the active block L..k: a right rotation (into V) and a
// left rotation (into U and the extra columns) per index i.
template <class E>
void QrSweep(E a[][maxA], int n, int np, int nu, int nv, int L, int k, float f, float s[],
             float t[], RealFactor& u, RealFactor& v) {
  float cs = 1, sn = 1, x = s[L];
  for (int i = L + 1; i <= k; ++i) {
    float g = t[i], y = s[i];
    float h = Product(sn, g);
    g = Product(cs, g);

    float w = RotLen(h, f);
    t[i - 1] = w;
    Rotation(f, h, w, cs, sn);
    f = Dot(cs, x, sn, g);
    g = Dot(cs, g, -sn, x);
    h = Product(sn, y);
    y = Product(cs, y);
    if (nv > 0) RotateColumns(v, n, i - 1, i, cs, sn);

    w = RotLen(h, f);
    s[i - 1] = w;
    Rotation(f, h, w, cs, sn);
    f = Dot(cs, g, sn, y);
    x = Dot(cs, y, -sn, g);
    if (nu > 0) RotateColumns(u, n, i - 1, i, cs, sn);
    if (np != n) RotateRows(a, n, np, i - 1, i, cs, sn);
  }
  t[L] = 0;
  t[k] = f;
  s[k] = x;
}

// Sweeps spent on one singular value before it is taken as it stands. Over ten million seeded
// matrices of every shape and scale no value needed more than 6; the bound only keeps a
// pathological input from running forever.
constexpr int kMaxSweeps = 100;

// Diagonalizes the bidiagonal (s, t) from the last index up, then makes each value
// non-negative, negating its column of V. Returns false when some value hit the sweep bound.
template <class E>
bool Diagonalize(E a[][maxA], int n, int np, int nu, int nv, float eps, float s[], float t[],
                 RealFactor& u, RealFactor& v) {
  bool converged = true;
  for (int k = n - 1; k >= 0; --k) {
    for (int sweeps = 0;; ++sweeps) {
      // Split: the active block is L..k. t[0] is zero, so the scan ends at 0 at the latest; the
      // explicit stop keeps non-finite values from reading s[-1].
      int L = k;
      for (;; --L) {
        if (std::fabs(t[L]) <= eps || L == 0) break;
        if (std::fabs(s[L - 1]) <= eps) {
          Cancel(a, n, np, nu, L, k, eps, s, t, u);
          break;
        }
      }
      if (L == k) break;
      if (sweeps == kMaxSweeps) {
        converged = false;
        break;
      }
      QrSweep(a, n, np, nu, nv, L, k, Shift(s, t, L, k, s[k]), s, t, u, v);
    }
    const float w = s[k];
    if (w < 0) {
      s[k] = -w;
      v.negated[k] = nv != 0;
    }
  }
  return converged;
}

// Exchanges two elements as bytes: no rounding, and no trip through the x87 registers.
template <class E>
void Exchange(E& x, E& y) {
  unsigned char t[sizeof(E)];
  std::memcpy(t, &x, sizeof t);
  std::memcpy(&x, &y, sizeof t);
  std::memcpy(&y, t, sizeof t);
}

// Selection sort into non-increasing order; not stable. Each exchange moves the matching columns
// of U and V (rows 0..n-1: the rest of U's first n columns is zero here) and rows of the extra
// columns.
template <class E>
void SortDescending(E a[][maxA], int n, int np, int nu, int nv, float s[], E u[][maxA],
                    E v[][maxA]) {
  for (int k = 0; k < n; ++k) {
    float g = -1.0f;
    int j = k;
    for (int i = k; i < n; ++i)
      if (s[i] > g) {
        g = s[i];
        j = i;
      }
    if (j == k) continue;
    s[j] = s[k];
    s[k] = g;
    if (nv > 0)
      for (int i = 0; i < n; ++i) Exchange(v[i][j], v[i][k]);
    if (nu > 0)
      for (int i = 0; i < n; ++i) Exchange(u[i][j], u[i][k]);
    for (int i = n; i < np; ++i) Exchange(a[j][i], a[k][i]);
  }
}

// One left reflection with its phase factor on columns j0..j0+cols-1 of U, held in columns
// 0..cols-1 of u (see BackTransformU); y(i) is a[i][k]. Each column is transformed on its own,
// so a column's bits do not depend on which others share the call. Terms of the inner products
// whose element of U is known to be zero are left out. Such a term, a finite element times zero,
// has zero parts (A's parts are finite, and at most 2^20 in magnitude after the entry's scaling, so
// its reflections stay finite), and it cannot change a running sum that starts at +0: in round to
// nearest a sum is -0 only when both addends are, so the running sum is never -0, and a zero addend
// leaves a non-zero sum as it is and a zero sum at +0. Known zeros: row k of a completing column (j
// >= n) until this reflection writes it, since earlier ones wrote rows after k only; and, while no
// reflection has run (fresh), rows n..m-1 of the first n columns, as Store left them. A fresh
// completing column is the unit column e_j as Store wrote it, 1 + 0i in row j and +0 + 0i
// elsewhere: its elements are those constants, used as such instead of being loaded.
//
// A real element on the x87 unit takes two columns of one kind (both below n or both
// completing, and not fresh completing ones) in one pass: each element of the vector is loaded
// once for both, and each column gets the operations of its own pass in their order, so its
// bits are those of its own pass.
template <class Vector, class E>
void ReflectU(const Vector& y, int m, int n, int j0, int cols, int k, bool fresh, const E& phase,
              const double& h, E u[][maxA]) {
  for (int j = 0; j < cols; ++j) {
    Reread();
    const int column = j0 + j;  // of U
    const bool completing = column >= n;
    if constexpr (CSVD_X87_EXT && std::is_same<E, ext>::value) {
      if (j + 1 < cols && (column + 1 >= n) == completing && !(fresh && completing)) {
        const ext ukj0 = Mul(u[k][j], phase), ukj1 = Mul(u[k][j + 1], phase);
        const int last = fresh ? n : m;
        ext q0 = Zero<E>(), q1 = Zero<E>();
        if (!completing) {
          const ext yk = y(k);
          q0 += ConjMul(yk, ukj0);
          q1 += ConjMul(yk, ukj1);
        }
        for (int i = k + 1; i < last; ++i) {
          const ext yi = y(i);
          q0 += ConjMul(yi, u[i][j]);
          q1 += ConjMul(yi, u[i][j + 1]);
        }
        Reread();
        q0 = DivReal(q0, h);
        q1 = DivReal(q1, h);
        const ext yk = y(k);
        u[k][j] = ukj0 - Mul(q0, yk);
        u[k][j + 1] = ukj1 - Mul(q1, yk);
        for (int i = k + 1; i < m; ++i) {
          const ext yi = y(i);
          u[i][j] -= Mul(q0, yi);
          u[i][j + 1] -= Mul(q1, yi);
        }
        ++j;
        continue;
      }
    }
    if (fresh && completing) {
      E q = Zero<E>();
      q += ConjMul(y(column), One<E>());
      q = DivReal(q, h);
      u[k][j] = Mul(Zero<E>(), phase) - Mul(q, y(k));
      for (int i = k + 1; i < m; ++i) u[i][j] = (i == column ? One<E>() : Zero<E>()) - Mul(q, y(i));
      continue;
    }
    const E ukj = Mul(u[k][j], phase);  // row k after the phase factor
    const int last = fresh ? n : m;     // rows of the sum after row k: k+1..last-1
    E q = Zero<E>();
    if (!completing) q += ConjMul(y(k), ukj);
    for (int i = k + 1; i < last; ++i) q += ConjMul(y(i), u[i][j]);
    Reread();
    q = DivReal(q, h);
    u[k][j] = ukj - Mul(q, y(k));
    for (int i = k + 1; i < m; ++i) u[i][j] -= Mul(q, y(i));
  }
}

// ReflectU for a long column (y(i) = a[i][k], m > maxA): the same operations on each column of
// U, its sum's rows k+1.. and its update shared with the other columns' passes. A fresh
// completing column still holds its unit constants below row k, so subtracting from it is
// subtracting from those constants.
template <class E>
void ReflectLongU(const E a[][maxA], int m, int n, int j0, int cols, int k, bool fresh,
                  const E& phase, const double& h, E u[][maxA]) {
  E q[maxA], ukj[maxA];
  for (int j = 0; j < cols; ++j) {
    const int column = j0 + j;
    const bool completing = column >= n;
    q[j] = Zero<E>();
    if (fresh && completing) {
      q[j] += ConjMul(a[column][k], One<E>());
      continue;
    }
    ukj[j] = Mul(u[k][j], phase);  // row k after the phase factor
    if (!completing) q[j] += ConjMul(a[k][k], ukj[j]);
  }
  // Rows k+1.. of the sums: while fresh only the first n rows of the columns below n, which
  // come first (j0 is 0 or at least maxA), and none of the completing ones.
  const int below = n - j0 < cols ? n - j0 : cols;
  if (fresh)
    Dots(a, k, u, k + 1, n, 0, below > 0 ? below : 0, q);
  else
    Dots(a, k, u, k + 1, m, 0, cols, q);
  for (int j = 0; j < cols; ++j) {
    q[j] = DivReal(q[j], h);
    const bool unit = fresh && j0 + j >= n;
    u[k][j] = (unit ? Mul(Zero<E>(), phase) : ukj[j]) - Mul(q[j], a[k][k]);
  }
  Updates(a, k, u, k + 1, m, 0, cols, q);
}

// U <- H_k D_k U for k = n-1 down to 0: the phase factor of row k, then the left reflection
// stored in column k of a, on columns j0..j0+cols-1 of U held in u's first cols columns.
// Skipped steps (b[k] == 0) are left out.
template <class E>
void BackTransformU(const E a[][maxA], int m, int n, int j0, int cols, const float b[],
                    E u[][maxA]) {
  bool fresh = true;  // no reflection has reached U yet
  for (int k = n - 1; k >= 0; --k) {
    if (b[k] == 0) continue;
    const double mod = Modulus(a[k][k]);
    const E phase = DivReal(-a[k][k], mod);
    const double h = ToDouble(ext(mod) * ext(b[k]));
    if (m > maxA)
      ReflectLongU(a, m, n, j0, cols, k, fresh, phase, h, u);
    else
      WithPairs(ColumnOf<E>{a, k}, k, m, cols,
                [&](const auto& y) { ReflectU(y, m, n, j0, cols, k, fresh, phase, h, u); });
    fresh = false;
  }
}

// Columns nu..nu+more-1 of U (Extras::more), up to maxA at a time in the caller's block: each
// starts as its unit column, as a completing column of u does, and takes the same
// back-transformation, so it has the bits it would have as a column of u. Needs nu >= n.
template <class E>
void MoreColumnsOfU(const E a[][maxA], int m, int n, int nu, const float b[],
                    const ExtrasOf<E>& x) {
  const int end = nu + x.more;
  for (int j0 = nu; j0 < end; j0 += maxA) {
    const int cols = end - j0 < maxA ? end - j0 : maxA;
    for (int i = 0; i < m; ++i)
      for (int c = 0; c < cols; ++c) {
        std::memcpy(&x.block[i][c], i == j0 + c ? &Units<E>::kOne : &Units<E>::kZero, sizeof(E));
        Keep();
      }
    BackTransformU(a, m, n, j0, cols, b, x.block);
    x.emit(x.context, x.block, j0, cols);
  }
}

// One right reflection with its phase factor on V (see BackTransformV); y(i) is a[k][i].
template <class Vector, class E>
void ReflectV(const Vector& y, int n, int nv, int k1, const E& phase, const double& h,
              E v[][maxA]) {
  for (int j = 0; j < nv; ++j) {
    Reread();
    if constexpr (CSVD_X87_EXT && std::is_same<E, ext>::value) {
      if (j + 1 < nv) {  // two columns in one pass, as in ReflectU
        const ext vkj0 = Mul(v[k1][j], phase), vkj1 = Mul(v[k1][j + 1], phase);
        ext q0 = Zero<E>(), q1 = Zero<E>();
        const ext yk = y(k1);
        q0 += Mul(yk, vkj0);
        q1 += Mul(yk, vkj1);
        for (int i = k1 + 1; i < n; ++i) {
          const ext yi = y(i);
          q0 += Mul(yi, v[i][j]);
          q1 += Mul(yi, v[i][j + 1]);
        }
        Reread();
        q0 = DivReal(q0, h);
        q1 = DivReal(q1, h);
        const ext yk1 = y(k1);
        v[k1][j] = vkj0 - ConjMul(yk1, q0);
        v[k1][j + 1] = vkj1 - ConjMul(yk1, q1);
        for (int i = k1 + 1; i < n; ++i) {
          const ext yi = y(i);
          v[i][j] -= ConjMul(yi, q0);
          v[i][j + 1] -= ConjMul(yi, q1);
        }
        ++j;
        continue;
      }
    }
    const E vkj = Mul(v[k1][j], phase);  // row k1 after the phase factor
    E q = Zero<E>();
    q += Mul(y(k1), vkj);
    for (int i = k1 + 1; i < n; ++i) q += Mul(y(i), v[i][j]);
    Reread();
    q = DivReal(q, h);
    v[k1][j] = vkj - ConjMul(y(k1), q);
    for (int i = k1 + 1; i < n; ++i) v[i][j] -= ConjMul(y(i), q);
  }
}

// V <- P_k E_k V for k = n-2 down to 0: the phase factor of row k+1, then the right reflection
// stored in row k of a. Skipped steps (c[k+1] == 0) are left out.
template <class E>
void BackTransformV(const E a[][maxA], int n, int nv, const float c[], E v[][maxA]) {
  for (int k = n - 2; k >= 0; --k) {
    const int k1 = k + 1;
    if (c[k1] == 0) continue;
    const double mod = Modulus(a[k][k1]);
    const E phase = DivReal(-Conj(a[k][k1]), mod);
    const double h = ToDouble(ext(mod) * ext(c[k1]));
    WithPairs(RowOf<E>{a, k}, k1, n, nv,
              [&](const auto& y) { ReflectV(y, n, nv, k1, phase, h, v); });
  }
}

// The largest magnitude among the parts of columns j0..j1-1 into most (0 for none); false at
// the first part that is not finite. Its own loop keeps the maximum in a register. The maximum
// changes only a few times in a scan, so it is raised by a branch, which the processor predicts,
// instead of two conditional moves per element on which the rest of the scan would wait.
bool Largest(const Complex a[][maxA], int m, int j0, int j1, ext& most) {
  ext big = 0;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) {
      const ext re = fabs(a[i][j].real()), im = fabs(a[i][j].imag());
      if (!isfinite(re) || !isfinite(im)) return false;
      if (re > big) {
        big = re;
        Keep();
      }
      if (im > big) {
        big = im;
        Keep();
      }
    }
  most = big;
  return true;
}
// The real element's: the complex one's with imaginary parts that are zeros, which are finite and
// never raise the maximum.
bool LargestByValue(const ext a[][maxA], int m, int j0, int j1, ext& most) {
  ext big = 0;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) {
      const ext re = fabs(a[i][j]);
      if (!isfinite(re)) return false;
      if (re > big) {
        big = re;
        Keep();
      }
    }
  most = big;
  return true;
}
// On the x87 unit the scan compares the bytes, without loading the elements into the unit: a
// value that is not finite has the exponent field all ones, and among the canonical others the
// magnitudes are ordered as the exponent field and then the significand (an integer bit and 63
// fraction bits), read as unsigned integers: a larger exponent field holds larger magnitudes (the
// field 0 holds the subnormals and zeros, below every normal value), and within one field the
// value grows with the significand. The largest magnitude is then the element of the largest key
// with its sign cleared, the same value as fabs of it; the first one where several are equal, as
// LargestByValue finds it. No operation makes a non-canonical encoding (an unnormal, with the
// integer bit clear above exponent 0, or a pseudo-denormal, with it set at exponent 0), which
// break that order, but a caller's long double entries can hold one: where an element of the
// range is one, the scan is LargestByValue's, on the x87 unit's own terms.
bool Largest(const ext a[][maxA], int m, int j0, int j1, ext& most) {
#if CSVD_X87_EXT
  unsigned topExponent = 0;
  std::uint64_t topSignificand = 0;
  bool canonical = true;
  for (int i = 0; i < m; ++i)
    for (int j = j0; j < j1; ++j) {
      std::uint64_t significand;
      std::uint16_t top;
      std::memcpy(&significand, &a[i][j], sizeof significand);
      std::memcpy(&top, reinterpret_cast<const unsigned char*>(&a[i][j]) + 8, sizeof top);
      const unsigned exponent = top & 0x7FFFu;
      if (exponent == 0x7FFFu) return false;
      canonical = canonical && ((exponent != 0) == (significand >> 63 != 0));
      if (exponent > topExponent || (exponent == topExponent && significand > topSignificand)) {
        topExponent = exponent;
        topSignificand = significand;
        Keep();
      }
    }
  if (!canonical) return LargestByValue(a, m, j0, j1, most);
  ext big = 0;  // +0, then the bytes of the largest magnitude
  const std::uint16_t top = std::uint16_t(topExponent);
  std::memcpy(&big, &topSignificand, sizeof topSignificand);
  std::memcpy(reinterpret_cast<unsigned char*>(&big) + 8, &top, sizeof top);
  most = big;
  return true;
#else
  return LargestByValue(a, m, j0, j1, most);
#endif
}

// The decomposition proper, on either element.
template <class E>
bool DecomposeOn(E a[][maxA], int m, int n, int p, int nu, int nv, float s[], E u[][maxA],
                 E v[][maxA], const ExtrasOf<E>& extras) {
  const int np = n + p;

  // A NaN would pass every negligibility test and come back as finite values.
  ext big = 0, bigE[maxA];  // largest magnitudes among the parts of A and of each E column
  bool finite = Largest(a, m, 0, n, big);
  for (int j = n; j < np && finite; ++j) finite = Largest(a, m, j, j + 1, bigE[j]);
  if (!finite) {
    for (int k = 0; k < n; ++k) s[k] = std::numeric_limits<float>::quiet_NaN();
    return false;
  }

  // The float scalars hold squares of the entries: far from 1, bring the matrix near 1 by a
  // power of two, exactly, and take it out of the results at the end.
  const int e = big != 0 && (big < ext(0x1p-20) || big > ext(0x1p20)) ? -ilogb(big) : 0;
  // E only goes through linear maps, column by column, so any power of two gives a column the
  // same bits. Each takes A's, moved where that would leave the column at the ends of the
  // extended range, where its sums overflow or its products underflow.
  int eE[maxA];
  for (int j = n; j < np; ++j) {
    eE[j] = e;
    if (bigE[j] == 0) continue;
    const int x = ilogb(bigE[j]);
    if (x + eE[j] > 16000) eE[j] = 16000 - x;
    if (x + eE[j] < -16000) eE[j] = -16000 - x;
  }
  if (e != 0) ScaleColumns(a, m, 0, n, e);
  for (int j = n; j < np; ++j)
    if (eE[j] != 0) ScaleColumns(a, m, j, j + 1, eE[j]);

  float b[maxA], c[maxA], t[maxA];  // diagonal, superdiagonal, working copy of c
  Bidiagonalize(a, m, n, np, b, c);
  RealFactor ur, vr;  // leading blocks of U and V during the sweeps; nothing reads an unformed one
  if (nu > 0) SetUnit(ur, n);
  if (nv > 0) SetUnit(vr, n);
  // A single column is diagonal already: its value b[0] is +0 or a positive root, so the sweeps
  // (whose split test stops at once, t[0] being 0), the sign correction and the sort (one value)
  // would change nothing; t and eps are read by no later stage.
  bool ok = true;
  if (n > 1)
    ok = Diagonalize(a, n, np, nu, nv, Tolerance(b, c, n, s, t), s, t, ur, vr);
  else
    s[0] = b[0];
  if (nu > 0) Store(ur, n, m, nu, u);
  if (nv > 0) Store(vr, n, n, nv, v);
  if (n > 1) SortDescending(a, n, np, nu, nv, s, u, v);
  if (nu > 0) BackTransformU(a, m, n, 0, nu, b, u);
  if (extras.more > 0) MoreColumnsOfU(a, m, n, nu, b, extras);
  if (nv > 0 && n > 1) BackTransformV(a, n, nv, c, v);

  if (extras.scale != nullptr) {
    *extras.scale = e;  // s stays on the scale it was computed on
    if (e != 0) ScaleColumns(a, m, 0, n, -e);
  } else if (e != 0) {
    const bool nonZero = s[0] > 0;
    for (int k = 0; k < n; ++k) s[k] = ScaleSingle(s[k], -e);
    ScaleColumns(a, m, 0, n, -e);
    // The largest value must survive in float's normal range for s to describe A.
    if (std::isinf(s[0]) || (nonZero && s[0] < FLT_MIN)) ok = false;
  }
  for (int j = n; j < np; ++j)
    if (eE[j] != 0) ScaleColumns(a, m, j, j + 1, -eE[j]);
  // U^H E beyond the extended range (E at its very ends) is no result either.
  for (int i = 0; i < m; ++i)
    for (int j = n; j < np; ++j)
      if (!Finite(a[i][j])) ok = false;
  return ok;
}

// In the model's environment. Kept out of line so that none of the arithmetic can be scheduled
// across the environment's switches.
[[gnu::noinline]] bool Decompose(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                                 Complex u[][maxA], Complex v[][maxA], const Extras& extras) {
  return DecomposeOn(a, m, n, p, nu, nv, s, u, v, extras);
}
[[gnu::noinline]] bool Decompose(ext a[][maxA], int m, int n, int p, int nu, int nv, float s[],
                                 ext u[][maxA], ext v[][maxA], const RealExtras& extras) {
  return DecomposeOn(a, m, n, p, nu, nv, s, u, v, extras);
}

// On the x87 unit the test reads each element's bytes, without loading it into the unit: the
// significand (bytes 0-7) and the sign and exponent (bytes 8-9). x is a zero exactly when both
// the exponent and the significand are 0, and not finite exactly when the exponent is all ones;
// every other encoding is a finite value that is not a zero (the unnormals, whose comparisons
// would say otherwise, arise from no operation and no widening).
bool Settled(const ext x[][maxA], int rows, int j0, int j1) {
#if CSVD_X87_EXT
  bool unsettled = false;
  for (int i = 0; i < rows; ++i)
    for (int j = j0; j < j1; ++j) {
      std::uint64_t significand;
      std::uint16_t top;
      std::memcpy(&significand, &x[i][j], sizeof significand);
      std::memcpy(&top, reinterpret_cast<const unsigned char*>(&x[i][j]) + 8, sizeof top);
      const unsigned exponent = top & 0x7FFFu;
      unsettled |= (exponent == 0x7FFFu) | ((exponent == 0) & (significand == 0));
    }
  return !unsettled;
#else
  bool settled = true;
  for (int i = 0; i < rows; ++i)
    for (int j = j0; j < j1; ++j) settled = settled && x[i][j] != 0 && isfinite(x[i][j]);
  return settled;
#endif
}

}  // namespace csvd_internal

#if CSVD_LONG_DOUBLE_EXTENDED  // the fixed-array entry: the caller's arrays of long double
csvd_internal::Result csvd_internal::Run(::Complex a[][maxA], int m, int n, int p, int nu, int nv,
                                         float s[], ::Complex u[][maxA], ::Complex v[][maxA]) {
  const ModelEnvironment env;
#if CSVD_X87_EXT
  return Decompose(a, m, n, p, nu, nv, s, u, v) ? Result::Ok : Result::Failed;
#else
  const auto body = [](Complex x[][maxA], int rows, int cols, int extra, int nx, int ny, float t[],
                       Complex y[][maxA], Complex z[][maxA]) {
    return Decompose(x, rows, cols, extra, nx, ny, t, y, z);
  };
  return OnCopies(body, a, m, n, p, nu, nv, s, u, v);
#endif
}

bool CSVD(::Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], ::Complex u[][maxA],
          ::Complex v[][maxA]) {
  return csvd_internal::Accepts(a, m, n, p, nu, nv, s, u, v) &&
         csvd_internal::Run(a, m, n, p, nu, nv, s, u, v) == csvd_internal::Result::Ok;
}
#endif
