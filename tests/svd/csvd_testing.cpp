/*
 * Builds test matrices, runs the decomposition on them inside sentinel-filled arrays and judges
 * what comes back. A matrix comes from Build, either uniform or assembled from chosen singular
 * values; Guarded::Run copies it in and calls the routine, so the caller's Matrix stays intact as
 * the reference for the checks. These turn a residual, a loss of orthogonality or an error in the
 * values into a ratio to a norm and a dimension, and Decomposes compares its ratios with one
 * threshold. Random matrices depend on the state of the generator passed in, so the order of
 * building calls decides their entries.
 */
#include "csvd_testing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>

namespace csvd_test {

std::string Describe(const Call& c) {
  std::ostringstream os;
  os << "m=" << c.m << " n=" << c.n << " p=" << c.p << " nu=" << c.nu << " nv=" << c.nv;
  return os.str();
}

Matrix Uniform(Rng& rng, int m, int cols) {
  Matrix x;
  // Entries are drawn row by row; swapping the loops would give other matrices from the same
  // generator state.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j) x.e[i][j] = rng.Entry();
  return x;
}

namespace {

Complex Dot(const Matrix& x, int i, int j, int rows) {  // column i of x, conjugated, times column j
  Complex d = 0;
  for (int r = 0; r < rows; ++r) d += std::conj(x.e[r][i]) * x.e[r][j];
  return d;
}

// k-by-k unitary: Gram-Schmidt, run twice, on uniform columns; exact to about 2^-60.
Matrix RandomUnitary(Rng& rng, int k) {
  Matrix q = Uniform(rng, k, k);
  for (int j = 0; j < k; ++j) {
    // The second pass removes what rounding left of the earlier columns, which matters when the
    // first pass cancels most of column j.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < j; ++i) {
        const Complex d = Dot(q, i, j, k);
        for (int r = 0; r < k; ++r) q.e[r][j] -= d * q.e[r][i];
      }
    // Unit length is set before later columns project on this one, so their projections need no
    // division by its squared length.
    const ext len = std::sqrt(Dot(q, j, j, k).real());
    for (int r = 0; r < k; ++r) q.e[r][j] /= len;
  }
  return q;
}

}  // namespace

Matrix WithSingularValues(Rng& rng, int m, int n, const ext* sigma) {
  // The declarators are evaluated left to right, so x is drawn before y. Only the first n columns
  // of x enter the product, which needs m >= n.
  const Matrix x = RandomUnitary(rng, m), y = RandomUnitary(rng, n);
  Matrix a;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a.e[i][j] += x.e[i][k] * sigma[k] * std::conj(y.e[j][k]);
  return a;
}

Matrix HarnessMatrix() {
  // clang-format off
  static const float parts[5][5][2] = {
      {{ 0.4499f, -0.1267f}, {-0.2361f,  0.0775f}, { 0.5008f, -0.7799f}, {-0.7702f, -0.3143f}, {-0.5084f,  0.5621f}},
      {{-0.8432f, -0.3443f}, { 0.0186f, -0.6332f}, { 0.3505f,  0.0166f}, {-0.8892f,  0.2657f}, {-0.5066f,  0.6005f}},
      {{ 0.5896f,  0.2601f}, { 0.8928f,  0.0103f}, { 0.4350f, -0.2666f}, {-0.7799f, -0.5512f}, {-0.1022f, -0.4500f}},
      {{ 0.3911f,  0.3234f}, {-0.5605f,  0.7638f}, {-0.2009f,  0.2707f}, { 0.0314f, -0.4336f}, {-0.1046f,  0.3267f}},
      {{-0.1395f, -0.1561f}, { 0.3064f,  0.0263f}, {-0.0975f,  0.9019f}, { 0.2491f,  0.5787f}, { 0.4106f, -0.8102f}}};
  // clang-format on
  Matrix a;
  // The table holds floats, so an element gets the float nearest to the written decimal, not the
  // decimal itself.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) a.e[i][j] = Complex(parts[i][j][0], parts[i][j][1]);
  return a;
}

const char* Name(Kind k) {
  static const char* const names[] = {"uniform", "graded", "repeated", "rank-deficient"};
  // This checks the count alone; the lookup also needs the enumerators to run from 0 in the order
  // of the names.
  static_assert(std::size(names) == std::size(kKinds), "a name for every kind, in kKinds' order");
  return names[static_cast<int>(k)];
}

// Fills sigma in non-increasing order starting at 1, as ValuesRatio pairs values by index. For n =
// 5, repeated gives 1, 1, 1, 0.5, 0.5 and rank-deficient gives 1, 0.5, 0.25, 0, 0. For n = 1 the
// latter is just 1, hence of full rank.
bool KnownSigma(Kind k, int n, ext* sigma) {
  for (int i = 0; i < n; ++i) {
    switch (k) {
      case Kind::kUniform:
        return false;
      case Kind::kGraded:  // 1 down to 2^-21
        sigma[i] = std::ldexp(ext(1), -3 * i);
        break;
      case Kind::kRepeated:  // two values, each repeated
        sigma[i] = i < (n + 1) / 2 ? 1 : 0.5L;
        break;
      case Kind::kRankDeficient:
        sigma[i] = i < (n + 1) / 2 ? std::ldexp(ext(1), -i) : 0;
        break;
    }
  }
  return k != Kind::kUniform;
}

Matrix Build(Kind k, Rng& rng, int m, int n) {
  ext sigma[maxA];
  // KnownSigma draws nothing from rng, so the uniform matrix starts at the caller's generator
  // state.
  if (!KnownSigma(k, n, sigma)) return Uniform(rng, m, n);
  return WithSingularValues(rng, m, n, sigma);
}

void Guarded::Fill(const Matrix& input, const Call& c, bool finite_inside) {
  // Sentinels go in first, over the whole arrays; the input and the NaNs then replace them only
  // inside the call's own regions. An output element that is never written, or is read too early,
  // so tends to surface as a NaN in the ratios. With finite_inside the output regions keep their
  // sentinels.
  FillSentinels();
  const ext nan = std::numeric_limits<ext>::quiet_NaN();
  for (int i = 0; i < c.m; ++i) {
    for (int j = 0; j < c.n + c.p; ++j) A()[i][j] = input.e[i][j];
    for (int j = 0; j < c.nu && !finite_inside; ++j) U()[i][j] = Complex(nan, nan);
  }
  for (int i = 0; i < c.n && !finite_inside; ++i)
    for (int j = 0; j < c.nv; ++j) V()[i][j] = Complex(nan, nan);
  for (int k = 0; k < c.n && !finite_inside; ++k) S()[k] = std::numeric_limits<float>::quiet_NaN();
}

bool Guarded::Run(const Matrix& input, const Call& c, bool finite_inside) {
  Fill(input, c, finite_inside);
  return Decompose(c);
}

::testing::AssertionResult Untouched(const Guarded& g, const Call& c) {
  // A second set of arrays, filled the same way, serves as the expected content outside the
  // regions that the call may write.
  csvd_check::Arrays sentinels;
  sentinels.FillSentinels();
  const std::string stray = csvd_check::FirstStrayWrite(sentinels, g, csvd_check::WritesOf(c));
  if (stray.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written outside its region: " << stray;
}

ext Norm1(const Complex x[][maxA], int rows, int col0, int cols) {
  return csvd_check::ColumnSumNorm(rows, cols, csvd_check::Cells(x, col0));
}

namespace {

using csvd_check::Cells;

double Ratio(ext r, ext scale, int rows) {
  return static_cast<double>(csvd_check::Ratio(r, scale, rows));
}

}  // namespace

double ResidualRatio(const Matrix& a0, int m, int n, const float* s, const Complex u[][maxA],
                     const Complex v[][maxA]) {
  const ext r = csvd_check::ResidualNorm(
      m, n, Cells(a0.e), [s](int k) { return s[k]; }, Cells(u), Cells(v));
  // The scale is the norm of the original matrix, so multiplying the matrix and its singular
  // values by one factor leaves the ratio essentially unchanged.
  return Ratio(r, Norm1(a0.e, m, 0, n), std::max(m, n));
}

double UnitaryRatio(const Complex x[][maxA], int rows, int cols) {
  return Ratio(csvd_check::UnitaryDefect(rows, cols, Cells(x)), 1, rows);
}

double ExtraRatio(const Matrix& a0, const Complex out[][maxA], int m, int n, int p,
                  const Complex u[][maxA]) {
  // The extra columns of the output should equal U^H times those of the input; all m columns of U
  // take part.
  const ext d = csvd_check::AdjointDefect(m, m, p, Cells(out, n), Cells(u), Cells(a0.e, n));
  return Ratio(d, Norm1(a0.e, m, n, p), m);
}

// Columns n to m-1 of U must be orthogonal to the columns of the input, so the expected product is
// zero. With m = 5 and n = 3, columns 3 and 4 of U are tested against three input columns.
double ComplementRatio(const Matrix& a0, int m, int n, const Complex u[][maxA]) {
  const auto zero = [](int, int) { return Complex(0); };
  const ext d = csvd_check::AdjointDefect(m, m - n, n, zero, Cells(u, n), Cells(a0.e));
  return Ratio(d, Norm1(a0.e, m, 0, n), m);
}

double ValuesRatio(const float* s, const ext* sigma, int m, int n) {
  ext worst = 0;
  for (int k = 0; k < n; ++k)
    if (const ext d = std::abs(ext(s[k]) - sigma[k]); !(d <= worst)) worst = d;  // keeps a NaN
  // Errors are measured against the leading value, not each against its own, so tiny singular
  // values are held to absolute accuracy only.
  return Ratio(worst, std::max(ext(s[0]), sigma[0]), std::max(m, n));
}

::testing::AssertionResult Ordered(const float* s, int n) {
  const int k = csvd_check::FirstDisorder(n, [s](int i) { return s[i]; });
  if (k == n) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "s[" << k << "] = " << Hex(s[k]) << " breaks non-negative, non-increasing order";
}

::testing::AssertionResult Decomposes(const Matrix& a0, const Guarded& g, const Call& c) {
  const int m = c.m, n = c.n;
  if (auto ordered = Ordered(g.S(), n); !ordered) return ordered;
  struct {
    const char* name;
    double ratio;
  } ratios[] = {
      {"residual", ResidualRatio(a0, m, n, g.S(), g.U(), g.V())},
      {"U unitary", UnitaryRatio(g.U(), m, m)},
      {"V unitary", UnitaryRatio(g.V(), n, n)},
      {"completion", m > n ? ComplementRatio(a0, m, n, g.U()) : 0},
      {"extra columns", c.p > 0 ? ExtraRatio(a0, g.A(), m, n, c.p, g.U()) : 0},
  };
  // The ratios are gathered before the verdict, so a failure message shows them all and not just
  // the first bad one.
  std::ostringstream all;
  bool ok = true;
  for (const auto& r : ratios) {
    all << " " << r.name << " " << r.ratio;
    ok = ok && r.ratio < kThresh;  // NaN fails too
  }
  if (ok) return ::testing::AssertionSuccess() << all.str();
  return ::testing::AssertionFailure() << "ratio at or above " << kThresh << ":" << all.str();
}

}  // namespace csvd_test
