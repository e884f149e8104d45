// Internal helpers of the routine, declared for the tests that call them with constructed
// operands. Not installed; not part of the interface.
#pragma once
#include "svd/csvd.h"

namespace csvd_internal {

using ext = long double;

// Extended-precision helpers
double Modulus(const Complex& z);
float ModulusSingle(const Complex& z);
float Norm(Complex a);
Complex PivotPhase(const Complex& x, float w);

// An extended value as two doubles (hi, lo), and back; ToPair is false where a part is not Exact.
struct Pair {
  double reHi, reLo, imHi, imLo;
};
bool Exact(ext x);
bool ToPair(const Complex& z, Pair& p);
Complex FromPair(const Pair& p);

}  // namespace csvd_internal
