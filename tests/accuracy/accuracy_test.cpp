// CSVD on LAPACK's SVD test matrix types at every scale: each of the five ratios stays below
// the threshold on every cell. The last tests check that the ratios and the generators
// themselves can tell a wrong result from a right one.
#include "accuracy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace accuracy;

constexpr double kThreshold = 35;
constexpr std::uint64_t kSeed = 20240601;
constexpr int kPerShape = 8;  // 36 shapes: 288 matrices per cell

class Cell : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Cell, WorstRatioBelowThreshold) {
  const auto [type, scale] = GetParam();
  Ratios worst;
  Case worst_case[kRatioCount] = {};
  for (int m = 1; m <= 8; ++m)
    for (int n = 1; n <= m; ++n)
      for (int k = 0; k < kPerShape; ++k) {
        const Case c{type, scale, m, n, CaseSeed(kSeed, type, scale, m, n, k)};
        const Matrix a = Generate(c);
        const Ratios r = Measure(a, RunCsvd(a), ReferenceValues(a));
        for (int q = 0; q < kRatioCount; ++q)
          if (r.r[q] > worst.r[q]) {
            worst.r[q] = r.r[q];
            worst_case[q] = c;
          }
      }
  for (int q = 0; q < kRatioCount; ++q)
    EXPECT_LT(worst.r[q], kThreshold) << kRatioNames[q] << " ratio at " << worst_case[q].Name()
                                      << "; replay with " << worst_case[q].Replay();
}

std::string CellName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  std::string name =
      std::string(kTypes[std::get<0>(info.param)].name) + "_" + ScaleName(std::get<1>(info.param));
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(TypesAndScales, Cell,
                         ::testing::Combine(::testing::Range(0, 12),
                                            ::testing::Range(0, kScaleCount)),
                         CellName);

// An independent solver's result on a dense 6x4 matrix, and that result spoiled in one way each:
// every spoiling must push its ratio past the threshold while a correct result stays under.
TEST(Ratios, SeparateRightFromWrong) {
  const Case c{11, 0, 6, 4, 7};
  const Matrix a = Generate(c);
  const std::vector<double> ref = ReferenceValues(a);
  const Decomposition good = RunCgesvd(a);
  ASSERT_TRUE(good.ok);
  const Ratios clean = Measure(a, good, ref);
  for (int q = 0; q < kRatioCount; ++q) EXPECT_LT(clean.r[q], kThreshold) << kRatioNames[q];

  const struct {
    const char* what;
    Ratio ratio;
    std::function<void(Decomposition&)> spoil;
  } kSpoilings[] = {
      {"a singular value off by 1e-3", kValues, [](Decomposition& d) { d.s[1] *= 1 + 1e-3; }},
      {"two columns of V swapped", kResidual,
       [](Decomposition& d) { std::swap_ranges(d.v.begin(), d.v.begin() + 4, d.v.begin() + 4); }},
      {"U's last column scaled by 1 + 1e-3", kOrthU,
       [](Decomposition& d) {
         for (int i = 0; i < 6; ++i) d.u[static_cast<std::size_t>(30 + i)] *= 1 + 1e-3L;
       }},
      {"V's first column turned by a phase", kResidual,
       [](Decomposition& d) {
         for (int i = 0; i < 4; ++i)
           d.v[static_cast<std::size_t>(i)] *= std::complex<long double>(0, 1);
       }},
      {"V's first column scaled by 1 + 1e-3", kOrthV,
       [](Decomposition& d) {
         for (int i = 0; i < 4; ++i) d.v[static_cast<std::size_t>(i)] *= 1 + 1e-3L;
       }},
      {"values in increasing order", kOrder,
       [](Decomposition& d) { std::reverse(d.s.begin(), d.s.end()); }},
      {"a negative value", kOrder, [](Decomposition& d) { d.s[3] = -d.s[3]; }},
      {"the solver reported failure", kResidual, [](Decomposition& d) { d.ok = false; }},
  };
  for (const auto& s : kSpoilings) {
    Decomposition d = good;
    s.spoil(d);
    EXPECT_GT(Measure(a, d, ref).r[s.ratio], kThreshold) << s.what;
  }
}

// The U D V^H types have the singular values they are built with, up to the rounding of the
// entries to single precision; this is what makes the reference meaningful at every scale.
TEST(Generators, HaveTheIntendedSingularValues) {
  for (int t = 1; t <= 10; ++t)
    for (int scale = 0; scale < kScaleCount; ++scale) {
      const Case c{t, scale, 7, 5, CaseSeed(kSeed, t, scale, 7, 5, 0)};
      const std::vector<double> d = SingularValues(kTypes[t].type, 5),
                                s = ReferenceValues(Generate(c));
      for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(s[static_cast<std::size_t>(k)] / kScales[scale], d[static_cast<std::size_t>(k)],
                    10 * 5 * kUlp)
            << c.Name() << ", value " << k;
    }
}

}  // namespace
