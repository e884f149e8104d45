// Thin factors of tall matrices, up to a few thousand rows, against zgesvd: the ratios of the
// square matrices' test, with an allowance for the one error that grows with m.
//
// Each squared column norm of the bidiagonal reduction is a sum of m terms in single precision,
// rounded after every addition. Its relative error eps is at most about (m - 1) ulp; with terms of
// mixed sizes the roundings mostly cancel, but with terms of one size (a constant column) each
// addition loses in the same direction, and eps is a sizeable fraction of that bound.
// The norm z = sqrt(sum) then errs by delta = eps / 2. A reflection I - Y Y^H / ((w + z) z)
// built from z (1 + delta) has the eigenvalue -(1 - 2 delta') along Y, delta' <= delta, in
// place of -1: U, formed from it, is off unitary by 4 delta' in |I - U^H U| (up to sqrt(n) in
// the 1-norm); the columns it reflects come back through the same reflection, off by 4 delta'
// in A - U S V^H; and the singular values move by up to 2 delta' relative to the largest. The
// extended inner products add m 2^-64 at most, and the rotations do not depend on m.
//
// So each ratio must stay below the small matrices' threshold plus that allowance, with
// delta = eps / 2 of the worst original column, eps computed here from the matrix's entries as
// the routine sums them: only a column whose terms are all of one size loses much, and in these
// matrices such a column is column 0, reduced in the first step, before any reflection has mixed
// sizes into the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accuracy.h"

namespace {

using namespace accuracy;

constexpr double kThreshold = 35;  // as for the square matrices
constexpr std::uint64_t kSeed = 20261226;

// Relative error, in units of ulp, of the single-precision running sum of the squared moduli of
// column j of A, each term as the routine forms it: the parts rounded to float, their squares
// added in extended precision and rounded to float.
double ColumnSumError(const Matrix& a, int j) {
  float sum = 0;
  long double exact = 0;
  for (int i = 0; i < a.m; ++i) {
    const long double re = static_cast<float>(a(i, j).real()),
                      im = static_cast<float>(a(i, j).imag());
    const float term = static_cast<float>(re * re + im * im);
    sum = sum + term;
    exact += term;
  }
  return exact == 0 ? 0.0 : static_cast<double>(std::fabs(sum - exact) / exact / kUlp);
}

struct Allowance {
  double residual, orth_u, orth_v, values;
};

// The bounds of the comment at the top, for the m-by-n A.
Allowance AllowanceFor(const Matrix& a) {
  double eps = 0;
  for (int j = 0; j < a.n; ++j) eps = std::max(eps, ColumnSumError(a, j));
  const double delta = eps / 2, n = a.n, m = a.m;
  return {kThreshold + 4 * delta / n, kThreshold + 4 * std::sqrt(n) * delta / m, kThreshold,
          kThreshold + 2 * delta / n};
}

struct Shape {
  int m, n;
};
constexpr Shape kShapes[] = {{64, 8}, {1000, 3}, {2000, 8}, {4096, 3}};

class Tall : public ::testing::TestWithParam<int> {};

// Every type at every shape: one matrix each, so that the whole set stays fast under the
// sanitizers.
TEST_P(Tall, RatiosWithinTheSumsAllowance) {
  const int type = GetParam();
  for (const Shape& shape : kShapes) {
    const TallCase c{type, shape.m, shape.n, CaseSeed(kSeed, 100 + type, 0, shape.m, shape.n, 0)};
    const Matrix a = Generate(c);
    const ThinDecomposition d = RunCsvdThin(a);
    ASSERT_TRUE(d.ok) << c.Name();
    const Ratios r = Measure(a, d, ReferenceValues(a));
    const Allowance limit = AllowanceFor(a);
    const std::string where = c.Name() + "; replay with " + c.Replay();
    // The sums' errors within the bound of any running sum of m terms, (m - 1) ulp / (1 - (m - 1)
    // ulp), or the allowance would mean nothing.
    const double bound = (a.m - 1) / (1 - (a.m - 1) * kUlp);
    for (int j = 0; j < a.n; ++j) ASSERT_LE(ColumnSumError(a, j), bound) << where;
    EXPECT_LT(r.r[kResidual], limit.residual) << where;
    EXPECT_LT(r.r[kOrthU], limit.orth_u) << where;
    EXPECT_LT(r.r[kOrthV], limit.orth_v) << where;
    EXPECT_EQ(r.r[kOrder], 0) << where;
    EXPECT_LT(r.r[kValues], limit.values) << where;
  }
}

std::string TypeName(const ::testing::TestParamInfo<int>& param) {
  std::string name = kTallTypes[param.param].name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Types, Tall, ::testing::Range(0, kTallTypeCount), TypeName);

// The thin ratios tell a wrong result from a right one: cgesvd's thin factors of a 1000x3
// normal matrix pass, and each spoiling pushes its ratio past the allowance.
TEST(TallRatios, SeparateRightFromWrong) {
  const TallCase c{0, 1000, 3, 7};
  const Matrix a = Generate(c);
  const std::vector<double> ref = ReferenceValues(a);
  const ThinDecomposition good = RunCgesvdThin(a);
  ASSERT_TRUE(good.ok);
  const Allowance limit = AllowanceFor(a);
  const Ratios clean = Measure(a, good, ref);
  EXPECT_LT(clean.r[kResidual], limit.residual);
  EXPECT_LT(clean.r[kOrthU], limit.orth_u);
  EXPECT_LT(clean.r[kOrthV], limit.orth_v);
  EXPECT_LT(clean.r[kValues], limit.values);

  const struct {
    const char* what;
    Ratio ratio;
    double limit;
    std::function<void(ThinDecomposition&)> spoil;
  } kSpoilings[] = {
      {"a singular value off by 1e-4", kValues, limit.values,
       [](ThinDecomposition& d) { d.s[1] *= 1 + 1e-4; }},
      // |I - U^H U| is divided by m: a column off by 2e-2 in length is 4e-2 off, 670 at m = 1000.
      {"U's last column scaled by 1 + 2e-2", kOrthU, limit.orth_u,
       [](ThinDecomposition& d) {
         for (int i = 0; i < 1000; ++i) d.u[static_cast<std::size_t>(2000 + i)] *= 1 + 2e-2;
       }},
      {"two rows of V^H swapped", kResidual, limit.residual,
       [](ThinDecomposition& d) {
         for (int j = 0; j < 3; ++j)
           std::swap(d.vh[static_cast<std::size_t>(3 * j)],
                     d.vh[static_cast<std::size_t>(3 * j + 1)]);
       }},
      {"U's first column turned by a phase", kResidual, limit.residual,
       [](ThinDecomposition& d) {
         for (int i = 0; i < 1000; ++i)
           d.u[static_cast<std::size_t>(i)] *= std::complex<double>(0, 1);
       }},
      {"V^H's first row scaled by 1 + 1e-3", kOrthV, limit.orth_v,
       [](ThinDecomposition& d) {
         for (int j = 0; j < 3; ++j) d.vh[static_cast<std::size_t>(3 * j)] *= 1 + 1e-3;
       }},
      {"the solver reported failure", kValues, limit.values,
       [](ThinDecomposition& d) { d.ok = false; }},
  };
  for (const auto& s : kSpoilings) {
    ThinDecomposition d = good;
    s.spoil(d);
    EXPECT_GT(Measure(a, d, ref).r[s.ratio], s.limit) << s.what;
  }
}

}  // namespace
