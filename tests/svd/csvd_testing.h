// Shared pieces of the CSVD tests: seeded inputs, guarded arrays, accuracy ratios, bit comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "svd/csvd.h"

namespace csvd_test {

using ext = long double;
constexpr double kUlp = 0x1p-24;  // single precision's unit roundoff, LAPACK's SLAMCH('E')
constexpr double kThresh = 50;    // a ratio at or above this fails, as in LAPACK's test suite

// Numbers from raw generator bits, so that every compiler and library sees the same inputs.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double Unit() { return static_cast<double>(g_() >> 11) * 0x1p-53; }  // [0, 1)
  double Signed() { return 2 * Unit() - 1; }                           // [-1, 1)
  Complex Entry() { return Complex(Signed(), Signed()); }

 private:
  std::mt19937_64 g_;
};

struct Matrix {
  Complex e[maxA][maxA]{};
};

// One call's arguments.
struct Call {
  int m, n, p, nu, nv;
};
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
// sides of s. Fill() puts distinct sentinels into every cell the call may not write and NaN (or,
// with finite_inside, a sentinel too) into the parts of s, u and v it must write before reading.
struct Guarded {
  Complex a[maxA + 2][maxA], u[maxA + 2][maxA], v[maxA + 2][maxA];
  float s[maxA + 2];

  Complex (*A())[maxA] { return &a[1]; }
  Complex (*U())[maxA] { return &u[1]; }
  Complex (*V())[maxA] { return &v[1]; }
  float* S() { return &s[1]; }
  const Complex (*A() const)[maxA] { return &a[1]; }
  const Complex (*U() const)[maxA] { return &u[1]; }
  const Complex (*V() const)[maxA] { return &v[1]; }
  const float* S() const { return &s[1]; }

  void Fill(const Matrix& input, const Call& c, bool finite_inside = false);
  bool Run(const Matrix& input, const Call& c, bool finite_inside = false);
};
Complex Sentinel(int array, int cell);  // distinct for each array and cell
float SentinelS(int cell);

// Every cell outside the regions the call may write still holds its sentinel.
::testing::AssertionResult Untouched(const Guarded& g, const Call& c);

// Bit equality: same value and sign of zero, or both NaN. Never memcmp: a long double has padding.
bool SameBits(ext x, ext y);
bool SameBits(float x, float y);
bool SameBits(const Complex& x, const Complex& y);
std::string Hex(ext x);
std::string Hex(float x);
std::string Hex(const Complex& x);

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
