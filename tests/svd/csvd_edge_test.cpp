// The routine's boundary cases: zero data, one column, zero pivots, columns and rows too small to
// transform, the sign correction, ties in the sort, and the harness's own matrix.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "csvd_testing.h"
#include "svd/soft_ext.h"

namespace csvd_test {
namespace {

const Complex kOne(1, 0), kZero(0, 0);  // both with imaginary part +0

// Every call here asks for all of U and V, and for extra columns where they fit.
Call FullCall(int m, int n, int p) { return {m, n, p, m, n}; }

void FillExtra(Rng& rng, Matrix& a, int m, int n, int p) {
  for (int i = 0; i < m; ++i)
    for (int j = n; j < n + p; ++j) a.e[i][j] = rng.Entry();
}

// Nothing is transformed: s = +0, U and V are the unit columns, a keeps every bit.
TEST(CsvdEdge, ZeroMatrixGivesZerosAndUnitColumns) {
  const struct { int m, n; } shapes[] = {{1, 1}, {3, 3}, {5, 4}, {8, 3}, {8, 8}};
  for (const auto& sh : shapes) {
    const Call c = FullCall(sh.m, sh.n, maxA - sh.n);
    SCOPED_TRACE(Describe(c));
    Rng rng(77);
    Matrix a0;
    FillExtra(rng, a0, c.m, c.n, c.p);
    Guarded g;
    EXPECT_TRUE(g.Run(a0, c));
    EXPECT_TRUE(Untouched(g, c));
    for (int k = 0; k < c.n; ++k)
      EXPECT_TRUE(SameBits(g.S()[k], 0.0f)) << k << " " << Hex(g.S()[k]);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.m; ++j)
        EXPECT_TRUE(SameBits(g.U()[i][j], i == j ? kOne : kZero)) << i << "," << j;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j)
        EXPECT_TRUE(SameBits(g.V()[i][j], i == j ? kOne : kZero)) << i << "," << j;
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n + c.p; ++j)
        EXPECT_TRUE(SameBits(g.A()[i][j], a0.e[i][j])) << "a " << i << "," << j;
  }
}

// The column's norm from the single-precision parts, summed in single precision, as the
// bidiagonalization forms it.
float ColumnNorm(const Matrix& a, int m) {
  float z = 0;
  for (int i = 0; i < m; ++i) {
    const float re = static_cast<float>(a.e[i][0].real()),
                im = static_cast<float>(a.e[i][0].imag());
    z = static_cast<float>(ext(z) + ext(static_cast<float>(ext(re) * re + ext(im) * im)));
  }
  return static_cast<float>(std::sqrt(ext(z)));
}

// n = 1: s[0] is the column norm, V = 1, U's first column is the column divided by s[0].
TEST(CsvdEdge, SingleColumn) {
  for (int m = 1; m <= maxA; ++m)
    for (bool zero_pivot : {false, true})
      for (int p : {0, maxA - 1}) {
        if (zero_pivot && m == 1) continue;
        const Call c = FullCall(m, 1, p);
        const std::uint64_t seed = 500u + static_cast<std::uint64_t>(m);
        SCOPED_TRACE(Describe(c) + (zero_pivot ? " zero pivot" : "") +
                     " seed=" + std::to_string(seed));
        Rng rng(seed);
        Matrix a0 = Uniform(rng, m, 1);
        if (zero_pivot) a0.e[0][0] = kZero;
        FillExtra(rng, a0, m, 1, p);
        Guarded g;
        EXPECT_TRUE(g.Run(a0, c));
        EXPECT_TRUE(Untouched(g, c));
        EXPECT_TRUE(Decomposes(a0, g, c));
        EXPECT_TRUE(SameBits(g.S()[0], ColumnNorm(a0, m))) << Hex(g.S()[0]);
        EXPECT_TRUE(SameBits(g.V()[0][0], kOne)) << Hex(g.V()[0][0]);
        Matrix d;
        for (int i = 0; i < m; ++i) d.e[i][0] = g.U()[i][0] - a0.e[i][0] / ext(g.S()[0]);
        EXPECT_LT(static_cast<double>(Norm1(d.e, m, 0, 1)) / (m * kUlp), kThresh);
        // A zero pivot takes the phase 1: the stored pivot is z + 0i, z = s[0].
        if (zero_pivot) {
          EXPECT_TRUE(SameBits(g.A()[0][0], Complex(g.S()[0], 0))) << Hex(g.A()[0][0]);
        }
      }
}

// Matrices whose structure drives the rarely taken branches; each must still decompose.
struct Structure {
  const char* name;
  int m, n;
  std::function<void(Matrix&)> shape;  // applied to a uniform matrix
  bool last_value_zero;                // the structure forces s[n-1] to exactly 0
};

const ext kTiny = 1e-17L;  // parts this small give a squared norm below tol = 1.5e-31

void ZeroColumn0BelowPivot(Matrix& a) {
  for (int i = 1; i < maxA; ++i) a.e[i][0] = 0;
}

// clang-format off
const Structure kStructures[] = {
    {"ZeroPivotInColumnStep0", 5, 4, [](Matrix& a) { a.e[0][0] = 0; }, false},
    {"ZeroPivotInRowStep0",    5, 4, [](Matrix& a) { ZeroColumn0BelowPivot(a); a.e[0][1] = 0; }, false},
    // Column 0 = a00 e0 and a zero rest of row 0: column step 1 starts from a[1][1] = 0.
    {"ZeroPivotInColumnStep1", 6, 4, [](Matrix& a) {
       ZeroColumn0BelowPivot(a);
       for (int j = 1; j < maxA; ++j) a.e[0][j] = 0;
       a.e[1][1] = 0; }, false},
    // Column 0 below tol: b[0] = 0, so the cancellation must clear t[1] and s[0] stays 0.
    {"NegligibleColumn0",      5, 4, [](Matrix& a) {
       for (int i = 0; i < maxA; ++i) a.e[i][0] *= kTiny; }, true},
    // Row 0 right of the pivot below tol: c[1] = 0 splits the bidiagonal at once.
    {"NegligibleRow0",         5, 4, [](Matrix& a) {
       ZeroColumn0BelowPivot(a);
       for (int j = 1; j < maxA; ++j) a.e[0][j] *= kTiny; }, false},
    // A block diagonal with a tiny last column: its step is skipped and it keeps its entries.
    {"NegligibleLastColumn5x3", 5, 3, [](Matrix& a) {
       for (int i = 0; i < maxA; ++i) {
         if (i >= 2) a.e[i][0] = a.e[i][1] = 0;
         a.e[i][2] = i >= 2 ? a.e[i][2] * kTiny : 0;
       } }, true},
    {"NegligibleLastColumn8x8", 8, 8, [](Matrix& a) {
       for (int j = 0; j < 7; ++j) a.e[7][j] = 0;
       for (int i = 0; i < 7; ++i) a.e[i][7] = 0;
       a.e[7][7] *= kTiny; }, true},
    // Just above tol the column is transformed and must still be accurate.
    {"SmallColumnAboveTol",    5, 4, [](Matrix& a) {
       for (int i = 0; i < maxA; ++i) a.e[i][0] *= 1e-15L; }, false},
};
// clang-format on

TEST(CsvdEdge, StructuresThatReachSpecialBranches) {
  for (const Structure& st : kStructures) {
    for (int p : {0, maxA - st.n}) {
      const Call c = FullCall(st.m, st.n, p);
      SCOPED_TRACE(std::string(st.name) + " " + Describe(c) + " seed=91");
      Rng rng(91);
      Matrix a0 = Uniform(rng, st.m, st.n);
      st.shape(a0);
      for (int i = st.m; i < maxA; ++i)
        for (int j = 0; j < maxA; ++j) a0.e[i][j] = 0;  // the lambdas may reach past m
      FillExtra(rng, a0, st.m, st.n, p);
      Guarded g;
      EXPECT_TRUE(g.Run(a0, c));
      EXPECT_TRUE(Untouched(g, c));
      EXPECT_TRUE(Decomposes(a0, g, c));
      if (st.last_value_zero) {
        EXPECT_TRUE(SameBits(g.S()[st.n - 1], 0.0f)) << Hex(g.S()[st.n - 1]);
      }
    }
  }
}

// The entry as the routine takes it, an extended value: the same where long double is the x87
// format; a binary128 part with more bits (kTiny has 113) rounded to nearest. That rounding is
// the software type's own; CsvdEntries.WiderPartsRoundToExtendedValuesOnEntry holds it to
// hand-worked neighbours.
Complex AsExtended(const Complex& z) {
  return {static_cast<ext>(SoftExt(z.real())), static_cast<ext>(SoftExt(z.imag()))};
}

// A skipped column step leaves its column as it stood: with the block structure above nothing
// before it reaches the tiny column either, so it keeps the input's bits.
TEST(CsvdEdge, SkippedColumnKeepsItsEntries) {
  const Structure& st = *std::find_if(
      std::begin(kStructures), std::end(kStructures),
      [](const Structure& x) { return std::string(x.name) == "NegligibleLastColumn5x3"; });
  Rng rng(91);
  Matrix a0 = Uniform(rng, st.m, st.n);
  st.shape(a0);
  Guarded g;
  ASSERT_TRUE(g.Run(a0, FullCall(st.m, st.n, 0)));
  for (int i = st.n - 1; i < st.m; ++i)
    EXPECT_TRUE(SameBits(g.A()[i][st.n - 1], AsExtended(a0.e[i][st.n - 1]))) << i;
}

// Ties in the sort. On a diagonal A nothing rotates, so the columns of U and V and the rows of
// the extra columns end where the selection sort puts them: the first largest value wins each
// pass and the exchange is the only move, so equal values can change order.
struct Tie {
  const char* name;
  int m;
  std::vector<float> diag;  // A = diag(...) padded with zero rows to m
  std::vector<int> from;    // column k of U and V is unit column from[k]
};

TEST(CsvdEdge, TiesFollowTheSelectionSort) {
  const Tie ties[] = {
      {"OneOneTwo", 3, {1, 1, 2}, {2, 1, 0}},        // one exchange reverses the two 1s
      {"TwoOneTwo", 3, {2, 1, 2}, {0, 2, 1}},        // the first 2 stays; exchange in pass 2
      {"ThreeThreeThree", 3, {3, 3, 3}, {0, 1, 2}},  // no exchange at all
      {"OneTwoOneTwo", 4, {1, 2, 1, 2}, {1, 3, 2, 0}},
      {"OneOneTwoTall", 5, {1, 1, 2}, {2, 1, 0}},  // m > n: columns 3, 4 of U stay e3, e4
  };
  for (const Tie& t : ties) {
    const int m = t.m, n = static_cast<int>(t.diag.size()), p = std::min(m, maxA - n);
    SCOPED_TRACE(t.name);
    Matrix a0;
    for (int k = 0; k < n; ++k) a0.e[k][k] = t.diag[static_cast<std::size_t>(k)];
    for (int k = 0; k < p; ++k) a0.e[k][n + k] = 1;  // E = the first p unit columns
    const Call c = FullCall(m, n, p);
    Guarded g;
    ASSERT_TRUE(g.Run(a0, c));
    EXPECT_TRUE(Untouched(g, c));
    auto from = [&](int k) { return k < n ? t.from[static_cast<std::size_t>(k)] : k; };
    const ext tol = 0x1p-40L;  // far below single precision; a misplaced column is off by 1
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(g.S()[k], t.diag[static_cast<std::size_t>(from(k))]) << "s[" << k << "]";
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < m; ++i)
        EXPECT_LE(std::abs(g.U()[i][k] - ext(i == from(k))), tol) << "u[" << i << "][" << k << "]";
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        EXPECT_LE(std::abs(g.V()[i][k] - ext(i == from(k))), tol) << "v[" << i << "][" << k << "]";
    for (int k = 0; k < m; ++k)  // U^H E: row k of the extra columns is row from(k) of E
      for (int j = 0; j < p; ++j)
        EXPECT_LE(std::abs(g.A()[k][n + j] - ext(j == from(k))), tol) << "a[" << k << "]";
  }
}

// The QR iteration can end on a negative value; its column of V is then negated, both parts.
// Row 0 of V is reached by no right reflection, so its imaginary parts come back as the
// iteration left them: +0, and -0 exactly in the columns that the sign correction negated.
// Random dense matrices almost never get there; these graded bidiagonals (negligible diagonal
// entries, so cancellations run between sweeps) were found by a seeded search and do.
struct Bidiagonal {
  const char* name;
  float d[4], e[3];  // diagonal, superdiagonal
};

TEST(CsvdEdge, NegativeConvergedValueNegatesItsColumnOfV) {
  // clang-format off
  const Bidiagonal cases[] = {
      {"GradedA", {0x1.afe72p-26f, 0x1.6bd41cp-18f, 0x1.2c0f56p-5f, 0x1.dde148p-22f},
                  {0x1.2a9e8p-8f, 0x1.d76734p-8f, 0x1.d07044p-26f}},
      {"GradedB", {0x1.37f1f8p-23f, 0x1.24836p-23f, 0x1.47fec8p-4f, 0x1.2b3894p-20f},
                  {0x1.71c5c4p-6f, 0x1.39f9cep-8f, 0x1.14263ep-25f}},
      {"GradedC", {0x1.a35c62p-24f, 0x1.82a668p-19f, 0x1.a1b28ap-2f, 0x1.949e2ep-22f},
                  {0x1.537b2p-7f, 0x1.7761bap-3f, 0x1.2ceea8p-23f}},
  };
  // clang-format on
  for (const Bidiagonal& b : cases)
    for (int m : {4, 6}) {  // m = 6: two zero rows, U completed
      const Call c = FullCall(m, 4, 2);
      SCOPED_TRACE(std::string(b.name) + " " + Describe(c));
      Rng rng(5);
      Matrix a0;
      for (int k = 0; k < 4; ++k) {
        a0.e[k][k] = b.d[k];
        if (k < 3) a0.e[k][k + 1] = b.e[k];
      }
      FillExtra(rng, a0, m, 4, 2);
      Guarded g;
      ASSERT_TRUE(g.Run(a0, c));
      EXPECT_TRUE(Decomposes(a0, g, c));
      EXPECT_TRUE(Untouched(g, c));
      int negated = 0;
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.V()[0][k].imag(), 0.0L) << "v[0][" << k << "] " << Hex(g.V()[0][k]);
        negated += std::signbit(g.V()[0][k].imag());
      }
      EXPECT_GT(negated, 0) << "no column of V was negated: the sign correction did not run";
    }
}

// The harness's matrix, both shapes: 5x5, and 5x4 where U must be completed to a basis.
TEST(CsvdEdge, HarnessMatrix) {
  for (int n : {5, 4}) {
    const Call c = FullCall(5, n, 0);
    SCOPED_TRACE(Describe(c));
    const Matrix a0 = HarnessMatrix();
    Guarded g;
    EXPECT_TRUE(g.Run(a0, c));
    EXPECT_TRUE(Decomposes(a0, g, c));
    EXPECT_TRUE(Untouched(g, c));
  }
}

}  // namespace
}  // namespace csvd_test
