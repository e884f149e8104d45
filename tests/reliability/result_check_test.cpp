// The check of a result reported as true rejects outputs that are not a decomposition even where
// they keep the invariants that a call without U or V leaves to check: values with the right sum
// of squares, extra columns with the right lengths. Each fake starts from a true result of CSVD
// and spoils one output; the untouched result must pass, so the check is not simply strict.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/reliability/csvd_checks.h"

namespace {

using csvd_check::Args;
using csvd_check::ext;
using csvd_check::Frame;

struct Fake {
  const char* name;
  Args g;
  std::function<void(Frame& f, const Complex a0[][maxA], const Args& g)> spoil;
  const char* caught_by;  // part of the message; "" for the untouched result
};
void PrintTo(const Fake& c, std::ostream* os) { *os << c.name; }

// s = the lengths of A's columns, largest first: their squares add up to |A|_F^2 as the squares
// of the singular values do, but A's columns are not orthogonal.
void ColumnLengths(Frame& f, const Complex a0[][maxA], const Args& g) {
  for (int j = 0; j < g.n; ++j) {
    ext sum = 0;
    for (int i = 0; i < g.m; ++i) sum += std::norm(a0[i][j]);
    f.s()[j] = static_cast<float>(std::sqrt(sum));
  }
  std::sort(f.s(), f.s() + g.n, [](float x, float y) { return x > y; });
}

// E as it was given: every column keeps its length, as under any unitary U^H.
void UntouchedE(Frame& f, const Complex a0[][maxA], const Args& g) {
  for (int i = 0; i < g.m; ++i)
    for (int j = g.n; j < g.n + g.p; ++j) f.a()[i][j] = a0[i][j];
}

// Rows nu..m-1 of U^H E negated: the rows of the formed columns and every length stay right.
void NegatedUnformedRows(Frame& f, const Complex[][maxA], const Args& g) {
  for (int i = g.nu; i < g.m; ++i)
    for (int j = g.n; j < g.n + g.p; ++j) f.a()[i][j] = -f.a()[i][j];
}

class ResultCheck : public ::testing::TestWithParam<Fake> {};

TEST_P(ResultCheck, RejectsFakeAcceptsTrue) {
  const Fake& c = GetParam();
  const Args& g = c.g;
  Frame f;
  f.FillSentinels();
  csvd_check::Rng rng(2024);
  Complex a0[maxA][maxA]{};
  for (int i = 0; i < g.m; ++i)
    for (int j = 0; j < g.n + g.p; ++j) a0[i][j] = f.a()[i][j] = rng.Entry();
  ASSERT_TRUE(f.Call(g));
  if (c.spoil) c.spoil(f, a0, g);
  const std::string verdict = csvd_check::CheckDecomposition(g, a0, f);
  if (*c.caught_by == '\0') {
    EXPECT_EQ(verdict, "");
  } else {
    EXPECT_NE(verdict.find(c.caught_by), std::string::npos) << "verdict: \"" << verdict << "\"";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fakes, ResultCheck, ::testing::Values(
    Fake{"TrueValuesOnly",            {5, 3, 0, 0, 0}, nullptr, ""},
    Fake{"ColumnLengthsAsValues",     {5, 3, 0, 0, 0}, ColumnLengths, "sum of s^4"},
    Fake{"ColumnLengthsSquare",       {4, 4, 0, 0, 0}, ColumnLengths, "sum of s^4"},
    Fake{"TrueWithEAndV",             {5, 3, 2, 0, 3}, nullptr, ""},
    Fake{"UntouchedEWithV",           {5, 3, 2, 0, 3}, UntouchedE, "not as with U and V formed: a[0][3]"},
    Fake{"UntouchedEValuesOnly",      {6, 2, 4, 0, 0}, UntouchedE, "not as with U and V formed: a[0][2]"},
    Fake{"TrueWithPartOfU",           {6, 3, 2, 4, 0}, nullptr, ""},
    Fake{"NegatedRowsBeyondNu",       {6, 3, 2, 4, 0}, NegatedUnformedRows, "not as with U and V formed: a[4][3]"}),
    [](const auto& tc) { return std::string(tc.param.name); });
// clang-format on

}  // namespace
