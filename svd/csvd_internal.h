// Internal helpers of svd/csvd.cpp, declared so that the tests can call them with constructed
// operands. Not installed and not part of the routine's interface.
#pragma once

namespace csvd_internal {

// Float-level helpers.
// ToSingle(ext(a) * ext(b) + ext(c) * ext(d)): the sum of two float products rounded once.
float Dot(float a, float b, float c, float d);
// sqrt(f^2 + h^2), the length of a plane rotation, from the sum rounded to float.
float RotLen(float f, float h);

}  // namespace csvd_internal
