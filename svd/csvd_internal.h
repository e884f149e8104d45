// Internal helpers of the routine, declared for the tests that call them with constructed
// operands. Not installed; not part of the interface.
#pragma once
#include "svd/csvd.h"
#include "svd/csvd_ext.h"  // ext and Complex: the routine's extended type and its element

namespace csvd_internal {

// CSVD once Accepts (svd/csvd_entry.h) holds for its arguments: in the model's floating-point
// environment, on the caller's arrays (on copies of them where the routine computes with
// SoftExt).
#if CSVD_LONG_DOUBLE_EXTENDED
Result Run(::Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], ::Complex u[][maxA],
           ::Complex v[][maxA]);
#endif

// What a caller of Decompose may ask beyond CSVD's arguments: columns nu..nu+more-1 of the
// m-by-m U, which u (maxA columns) cannot hold. They are formed up to maxA at a time in block
// (m rows, the caller's storage, apart from the other arrays), each column with the bits it would
// have as a column of u, and every group, columns j0..j0+cols-1 in block's first cols columns,
// is handed to emit(context, block, j0, cols) as soon as it is formed, in the model's
// environment. Needs nu >= n when more > 0.
//
// With scale not null, s is left as computed on A scaled by 2^e (e the power of two that brings
// a matrix far from 1 near it, 0 otherwise), *scale receives e, and the range of s is not
// checked: the singular values of A are 2^-e s, for a caller whose type holds more than float's
// range to form and check. NaN in s (a NaN or infinite entry) is left as it is.
template <class E>
struct ExtrasOf {
  int more = 0;
  E (*block)[maxA] = nullptr;
  void (*emit)(void* context, const E block[][maxA], int j0, int cols) noexcept = nullptr;
  void* context = nullptr;
  int* scale = nullptr;
};
using Extras = ExtrasOf<Complex>;
using RealExtras = ExtrasOf<ext>;

// The decomposition proper, on the routine's own element, for a caller that has proven CSVD's
// limits for the arguments, keeps the arrays apart and holds a ModelEnvironment
// (svd/model_environment.h) around the call. Returns CSVD's result.
bool Decompose(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
               Complex v[][maxA], const Extras& extras = Extras());

// The same on the real element, an ext standing for a complex value whose imaginary part is a
// zero, for a matrix whose every imaginary part is a zero: s and the result are those of the
// complex element, and so is every element of u, v and the extra columns of a, or of a block
// handed to emit, for which Settled holds. One for which it does not (an element that is a zero,
// whose sign the real element cannot follow, or not finite) must be taken from the complex
// element instead; the reflections left in a are the complex element's real parts as numbers.
bool Decompose(ext a[][maxA], int m, int n, int p, int nu, int nv, float s[], ext u[][maxA],
               ext v[][maxA], const RealExtras& extras = RealExtras());
// Every element of columns j0..j1-1, rows 0..rows-1 of x is finite and not a zero.
bool Settled(const ext x[][maxA], int rows, int j0, int j1);

// Float-level helpers.
// ToSingle(ext(a) * ext(b)) and ToSingle(ext(f) / ext(w)): the float product and quotient.
float Product(float a, float b);
float Quotient(float f, float w);
// ToSingle(ext(a) * ext(b) + ext(c) * ext(d)): the sum of two float products rounded once.
float Dot(float a, float b, float c, float d);
// sqrt(f^2 + h^2), the length of a plane rotation, from the sum rounded to float.
float RotLen(float f, float h);
// The QR sweep's first f for the active block L..k, from its trailing 2-by-2 block (w = s[k]).
float Shift(const float s[], const float t[], int L, int k, float w);

// Extended-precision helpers
double Modulus(const Complex& z);
double Modulus(ext x);  // the real element's: Modulus of (x, +0)
float ModulusSingle(const Complex& z);
float Norm(Complex a);
Complex PivotPhase(const Complex& x, float w);
ext PivotPhase(ext x, float w);
// The largest magnitude among the parts of columns j0..j1-1, rows 0..m-1, into most (0 for
// none); false where a part is not finite.
bool Largest(const Complex a[][maxA], int m, int j0, int j1, ext& most);
bool Largest(const ext a[][maxA], int m, int j0, int j1, ext& most);  // the real element's

// An extended value as two doubles (hi, lo), and back; ToPair is false where a part is not Exact.
struct Pair {
  double reHi, reLo, imHi, imLo;
};
struct RealPair {
  double hi, lo;
};
bool Exact(ext x);
bool ToPair(const Complex& z, Pair& p);
Complex FromPair(const Pair& p);

}  // namespace csvd_internal
