// Properties that hold for every correct result, over seeded matrices of every shape
// 1 <= n <= m <= 8, every input family, with and without extra columns, and every option.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "csvd_testing.h"

namespace csvd_test {
namespace {

struct Shape {
  int m, n;
};
inline void PrintTo(const Shape& s, std::ostream* os) { *os << s.m << "x" << s.n; }

std::vector<Shape> AllShapes() {
  std::vector<Shape> shapes;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n) shapes.push_back({m, n});
  return shapes;
}

enum class Extra { kNone, kRandom, kSameAsA };  // what the extra columns hold

// One input: A (and E), the full-option call, and a line naming the case and its seed.
struct Input {
  Kind kind;
  Matrix a0;
  Call full;  // nu = m, nv = n
  Extra extra;
  std::string name;
};

void ForEachInput(int m, int n, const std::function<void(const Input&)>& body) {
  for (Kind kind : kKinds)
    for (int rep = 0; rep < 2; ++rep)
      for (Extra extra : {Extra::kNone, Extra::kRandom, Extra::kSameAsA}) {
        const int p = extra == Extra::kNone ? 0 : extra == Extra::kRandom ? maxA - n : n;
        if (extra != Extra::kNone && (p == 0 || n + p > maxA)) continue;
        const std::uint64_t seed = 1000u * static_cast<std::uint64_t>(8 * m + n) +
                                   10u * static_cast<std::uint64_t>(kind) +
                                   static_cast<std::uint64_t>(rep);
        Rng rng(seed);
        Input in{kind, Build(kind, rng, m, n), {m, n, p, m, n}, extra, ""};
        for (int i = 0; i < m; ++i)
          for (int j = n; j < n + p; ++j)
            in.a0.e[i][j] = extra == Extra::kSameAsA ? in.a0.e[i][j - n] : rng.Entry();
        in.name = std::string(Name(kind)) + " seed=" + std::to_string(seed) +
                  (extra == Extra::kNone     ? " E=none"
                   : extra == Extra::kRandom ? " E=random"
                                             : " E=A");
        body(in);
        if (::testing::Test::HasFailure()) return;  // the first failing input tells enough
      }
}

// With E = A the extra columns come back as U^H A = S V^H: rows 0..n-1 hold S V^H, rows n..m-1
// are at rounding level. The ratio is against |A|_1.
double SvhRatio(const Guarded& g, const Call& c, const Matrix& a0) {
  const int m = c.m, n = c.n;
  Matrix d;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      d.e[i][j] = g.A()[i][n + j];
      if (i < n) d.e[i][j] -= ext(g.S()[i]) * std::conj(g.V()[j][i]);
    }
  const ext scale = Norm1(a0.e, m, 0, n) * std::max(m, n) * ext(kUlp);
  return scale == 0 ? 0 : static_cast<double>(Norm1(d.e, m, 0, n) / scale);
}

class CsvdShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(CsvdShapes, FactorsAreUnitaryAndReconstructA) {
  const int m = GetParam().m, n = GetParam().n;
  ForEachInput(m, n, [&](const Input& in) {
    SCOPED_TRACE(in.name + " " + Describe(in.full));
    Guarded g;
    EXPECT_TRUE(g.Run(in.a0, in.full));
    EXPECT_TRUE(Decomposes(in.a0, g, in.full));
    EXPECT_TRUE(Untouched(g, in.full));
    if (in.extra == Extra::kSameAsA) {
      EXPECT_LT(SvhRatio(g, in.full, in.a0), kThresh);
    }
    if (ext sigma[maxA]; KnownSigma(in.kind, n, sigma)) {
      EXPECT_LT(ValuesRatio(g.S(), sigma, m, n), kThresh);
    }
  });
}

// nu and nv only choose which factors are formed: s, a and every formed column come out with
// the same bits as with nu = m, nv = n, and nothing outside the asked-for columns is written.
TEST_P(CsvdShapes, OptionsOnlySelectOutputs) {
  const int m = GetParam().m, n = GetParam().n;
  ForEachInput(m, n, [&](const Input& in) {
    Guarded ref;
    ASSERT_TRUE(ref.Run(in.a0, in.full)) << in.name;
    for (int nu : {0, n, m})
      for (int nv : {0, n}) {
        if ((nu == m && nv == n) || (nu == n && n == m)) continue;  // the reference, or a repeat
        const Call c{m, n, in.full.p, nu, nv};
        SCOPED_TRACE(in.name + " " + Describe(c));
        Guarded g;
        EXPECT_TRUE(g.Run(in.a0, c));
        EXPECT_TRUE(Untouched(g, c));
        for (int k = 0; k < n; ++k)
          EXPECT_TRUE(SameBits(g.S()[k], ref.S()[k])) << "s[" << k << "] " << Hex(g.S()[k]);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n + c.p; ++j)
            EXPECT_TRUE(SameBits(g.A()[i][j], ref.A()[i][j]))
                << "a[" << i << "][" << j << "] " << Hex(g.A()[i][j]);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < nu; ++j)
            EXPECT_TRUE(SameBits(g.U()[i][j], ref.U()[i][j]))
                << "u[" << i << "][" << j << "] " << Hex(g.U()[i][j]);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < nv; ++j)
            EXPECT_TRUE(SameBits(g.V()[i][j], ref.V()[i][j]))
                << "v[" << i << "][" << j << "] " << Hex(g.V()[i][j]);
      }
  });
}

INSTANTIATE_TEST_SUITE_P(AllShapes, CsvdShapes, ::testing::ValuesIn(AllShapes()),
                         [](const ::testing::TestParamInfo<Shape>& tc) {
                           return "m" + std::to_string(tc.param.m) + "n" +
                                  std::to_string(tc.param.n);
                         });

}  // namespace
}  // namespace csvd_test
