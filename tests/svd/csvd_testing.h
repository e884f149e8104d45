// Shared pieces of the CSVD tests: seeded inputs and GoogleTest assertions over the checking
// core (bit comparison, guarded arrays, accuracy ratios).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "svd/csvd.h"
#include "tests/core/csvd_check.h"

namespace csvd_test {

using ext = long double;
constexpr double kUlp = static_cast<double>(csvd_check::kUlp);        // LAPACK's SLAMCH('E')
constexpr double kThresh = static_cast<double>(csvd_check::kThresh);  // a ratio at or above fails

// Numbers from raw generator bits, so that every compiler and library sees the same inputs.
using csvd_check::Rng;

struct Matrix {
  Complex e[maxA][maxA]{};
};

// One call's arguments.
using Call = csvd_check::Args;
std::string Describe(const Call& c);

// A = X diag(sigma) Y^H with X, Y random unitary; sigma[0..n-1] given.
Matrix WithSingularValues(Rng& rng, int m, int n, const ext* sigma);
// m-by-cols block of uniform entries, both parts in [-1, 1).
Matrix Uniform(Rng& rng, int m, int cols);
// The harness's built-in 5-by-5 matrix (its first four columns are the 5-by-4 case).
Matrix HarnessMatrix();

// The random input families that every shape is run with.
enum class Kind { kUniform, kGraded, kRepeated, kRankDeficient };
const char* Name(Kind k);
constexpr Kind kKinds[] = {Kind::kUniform, Kind::kGraded, Kind::kRepeated, Kind::kRankDeficient};
// Fills sigma[0..n-1] (non-increasing) for the X diag(sigma) Y^H families; false for kUniform.
bool KnownSigma(Kind k, int n, ext* sigma);
Matrix Build(Kind k, Rng& rng, int m, int n);

// CSVD's arrays with a guard row before row 0 and after row maxA-1 and a guard entry on both
// sides of s (members a, u, v, s; A(), U(), V(), S() give row 0 and entry 0). Fill() puts
// distinct sentinels into every cell the call may not write and NaN (or, with finite_inside, a
// sentinel too) into the parts of s, u and v it must write before reading.
struct Guarded : csvd_check::Arrays {
  void Fill(const Matrix& input, const Call& c, bool finite_inside = false);
  bool Run(const Matrix& input, const Call& c, bool finite_inside = false);
};
using csvd_check::Sentinel;  // distinct for each array and cell
using csvd_check::SentinelS;

// Every cell outside the regions the call may write still holds its sentinel.
::testing::AssertionResult Untouched(const Guarded& g, const Call& c);

// Bit equality: same value and sign of zero, or both NaN. Never memcmp: a long double has padding.
using csvd_check::Hex;
using csvd_check::SameBits;

// Accuracy ratios in units of kUlp; each is below kThresh for a correct result.
ext Norm1(const Complex x[][maxA], int rows, int col0, int cols);  // max column sum of |x|
// |A - U S V^H|_1 / (|A|_1 max(m, n) ulp); 0 when A and the residual are both zero.
double ResidualRatio(const Matrix& a0, int m, int n, const float* s, const Complex u[][maxA],
                     const Complex v[][maxA]);
// |I - X^H X|_1 / (rows ulp) over the first cols columns.
double UnitaryRatio(const Complex x[][maxA], int rows, int cols);
// |out - U^H E|_1 / (|E|_1 m ulp), E = columns n..n+p-1 of a0, U all m columns of u.
double ExtraRatio(const Matrix& a0, const Complex out[][maxA], int m, int n, int p,
                  const Complex u[][maxA]);
// |U(:, n..m-1)^H A|_1 / (|A|_1 m ulp): the completing columns are orthogonal to A.
double ComplementRatio(const Matrix& a0, int m, int n, const Complex u[][maxA]);
// max_k |s[k] - sigma[k]| / (s[0] max(m, n) ulp), sigma the exact singular values.
double ValuesRatio(const float* s, const ext* sigma, int m, int n);

// Non-negative and non-increasing.
::testing::AssertionResult Ordered(const float* s, int n);

// The checks every successful call with nu = m and nv = n must pass: ordering, unitary U and V,
// reconstruction, completing columns, extra columns. Writes the ratios into the message.
::testing::AssertionResult Decomposes(const Matrix& a0, const Guarded& g, const Call& c);

}  // namespace csvd_test
