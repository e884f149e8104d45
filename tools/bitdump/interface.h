// The bit dump's section for csvd::svd<float> and csvd::svd<double>: every shape 1 <= m, n <= 8
// (wide ones too), both layouts with gaps between the lines, every choice of U and V^H, extra
// columns, and scaled, graded, rank-deficient, zero and NaN matrices. The inputs are drawn
// straight into float and double from generator bits and scaled by powers of two, and nothing
// here uses long double, so that the section is the same text in every build that computes the
// same bits, whatever long double is: it is what a platform without the fixed-array calls is
// compared on.
#pragma once
#include <string>

namespace bitdump {

// The section's text: a heading line, then per case a line naming the call and its status and
// a line each of raw bits for s, for every line of U's, V^H's and U^H E's storage (the gaps,
// which the call must not write, included).
std::string InterfaceText();

// The same for matrices with more than maxA rows or columns (min(m, n) <= maxA), after it in the
// dump, through the calls with a job for V^H.
std::string TallText();

// The real forms over the calls of both sections above, on the real parts of their inputs, after
// them in the dump: each case's status, s and every cell of U's, V^H's and U^H E's storage.
std::string RealText();

}  // namespace bitdump
