// Test matrices and accuracy ratios in the manner of LAPACK's SVD test suite, shared by the
// csvd_accuracy report and the accuracy test. Every ratio is in units of ulp = 2^-24 and scaled
// by the dimension, so a correct single-precision result stays O(1); a failed call scores 1/ulp.
#pragma once
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/core/csvd_check.h"

namespace accuracy {

constexpr double kUlp = 0x1p-24;

// Deviates built from the raw 64-bit output, so every platform draws the same numbers.
class Rng : csvd_check::Rng {
 public:
  using csvd_check::Rng::Rng;
  double Uniform01() { return Unit(); }  // [0, 1)
  double Uniform() { return Signed(); }  // [-1, 1)
  double Normal();                       // Box-Muller
};

// A complex m-by-n matrix in double, column-major as LAPACK takes it.
struct Matrix {
  Matrix(int rows, int cols)
      : m(rows), n(cols), e(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {}
  std::complex<double>& operator()(int i, int j) { return e[Index(i, j)]; }
  const std::complex<double>& operator()(int i, int j) const { return e[Index(i, j)]; }
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i + j * m); }

  int m, n;
  std::vector<std::complex<double>> e;
};

enum class Type {
  kZero,
  kIdentity,
  kDiagonal,      // diagonal, values evenly spaced from 1 to ulp, random phases
  kGeometric12,   // U D V^H, D geometric, condition 2^12
  kGeometric24,   // U D V^H, D geometric, condition 2^24
  kArithmetic12,  // U D V^H, D arithmetic, condition 2^12
  kArithmetic24,  // U D V^H, D arithmetic, condition 2^24
  kClusterOne,    // U D V^H, D = 1, ..., 1, 2^-24: n - 1 values equal
  kClusterSmall,  // U D V^H, D = 1, 2^-24, ..., 2^-24: n - 1 tiny values equal
  kClusterTight,  // U D V^H, D_k = 1 - k 2^-20: gaps of 16 ulp
  kHalfRank,      // U D V^H of rank (n + 1) / 2, the nonzero D geometric at condition 2^12
  kDense,         // entries with real and imaginary parts uniform in [-1, 1)
};

struct TypeInfo {
  Type type;
  const char* name;
};
extern const TypeInfo kTypes[12];

// Each type is also run multiplied by these factors.
constexpr double kScales[] = {1.0, 1e-24, 1e-12, 1e12, 1e24};
constexpr int kScaleCount = 5;
const char* ScaleName(int scale_index);

// One test matrix: its type, scale, shape and the seed it is drawn from.
struct Case {
  int type_index;
  int scale_index;
  int m, n;
  std::uint64_t seed;
  std::string Name() const;    // e.g. "geom-2^24 x1e-12 7x5 seed 0x1234..."
  std::string Replay() const;  // the csvd_accuracy command that shows this one matrix
};

// Seed of the k-th matrix of a cell, mixed from its coordinates.
std::uint64_t CaseSeed(std::uint64_t base, int type_index, int scale_index, int m, int n, int k);

// The singular values a type is built with, largest first (1 for zero and dense: unused).
std::vector<double> SingularValues(Type t, int n);

// The matrix of a case, every part rounded to single precision so that a single-precision
// solver sees exactly the same matrix as CSVD and the double reference.
Matrix Generate(const Case& c);

// A decomposition to be measured: U m-by-m, V n-by-n (column-major), s n values.
struct Decomposition {
  bool ok = false;  // the solver reported success
  std::vector<std::complex<long double>> u, v;
  std::vector<double> s;
};

Decomposition RunCsvd(const Matrix& a);
Decomposition RunCgesvd(const Matrix& a);
std::vector<double> ReferenceValues(const Matrix& a);  // zgesvd_ in double, values only

enum Ratio { kResidual, kOrthU, kOrthV, kOrder, kValues, kRatioCount };
extern const char* const kRatioNames[kRatioCount];

struct Ratios {
  double r[kRatioCount] = {};
  double Worst() const;
  int WorstIndex() const;
};

// |A - U S V^H|_1 / (n |A|_1 ulp), |I - U^H U|_1 / (m ulp), |I - V^H V|_1 / (n ulp), the
// ordering (0, or 1/ulp when s is not non-negative and non-increasing) and
// max |s - s_ref| / (n s_ref[0] ulp); each capped at 1/ulp.
Ratios Measure(const Matrix& a, const Decomposition& d, const std::vector<double>& s_ref);

// ---------------------------------------------------------------------------------------------
// Tall matrices: m-by-n with m up to millions and n <= 8, decomposed with thin factors through
// csvd::svd<double>, the shapes of data matrices (many observations of a few variables).

enum class TallType {
  kNormal,     // entries with real and imaginary parts standard normal
  kGraded,     // as kNormal, column j scaled by 2^(-12 j / (n - 1)): norms from 1 down to 2^-12
  kIntercept,  // as kNormal, but column 0 holds 0.1 in every row (a design matrix's intercept)
  kConstant,   // 0.1 in every entry: rank 1
};

struct TallTypeInfo {
  TallType type;
  const char* name;
};
extern const TallTypeInfo kTallTypes[4];
constexpr int kTallTypeCount = 4;

struct TallCase {
  int type_index;
  int m, n;
  std::uint64_t seed;
  std::string Name() const;    // e.g. "intercept 1000x3 seed 0x1234..."
  std::string Replay() const;  // the csvd_accuracy command that measures this one matrix
};

// The matrix of a tall case, every part rounded to single precision (as Generate does).
Matrix Generate(const TallCase& c);

// Thin factors, column-major in double: u m-by-k, vh k-by-n, s k values, k = min(m, n).
struct ThinDecomposition {
  bool ok = false;
  std::vector<std::complex<double>> u, vh;
  std::vector<double> s;
};

ThinDecomposition RunCsvdThin(const Matrix& a);    // csvd::svd<double>, Job::Thin for both
ThinDecomposition RunCgesvdThin(const Matrix& a);  // cgesvd_ with 'S', 'S'

// The ratios of Measure for thin factors of an m-by-n A with m >= n: U^H U is n-by-n, still
// divided by m as LAPACK's test suite divides the defect of an m-row factor.
Ratios Measure(const Matrix& a, const ThinDecomposition& d, const std::vector<double>& s_ref);

}  // namespace accuracy
