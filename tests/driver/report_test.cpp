// The Corvantix program as a user runs it: the test case each command line selects, and the
// whole report of both test cases, line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using corvantix_test::Lines;
using Output = corvantix_test::ProgramRun;

Output RunCorvantix(const std::vector<std::string>& args) {
  return corvantix_test::RunProgram(CORVANTIX_EXE, args);
}

// The printed test matrix, in test case 1 and in test case 2.
const char* const kMatrixA5[] = {
    "  0.4499-0.1267 -0.2361+0.0775  0.5008-0.7799 -0.7702-0.3143 -0.5084+0.5621",
    " -0.8432-0.3443  0.0186-0.6332  0.3505+0.0166 -0.8892+0.2657 -0.5066+0.6005",
    "  0.5896+0.2601  0.8928+0.0103  0.4350-0.2666 -0.7799-0.5512 -0.1022-0.4500",
    "  0.3911+0.3234 -0.5605+0.7638 -0.2009+0.2707  0.0314-0.4336 -0.1046+0.3267",
    " -0.1395-0.1561  0.3064+0.0263 -0.0975+0.9019  0.2491+0.5787  0.4106-0.8102",
};
const char* const kMatrixA4[] = {
    "  0.4499-0.1267 -0.2361+0.0775  0.5008-0.7799 -0.7702-0.3143",
    " -0.8432-0.3443  0.0186-0.6332  0.3505+0.0166 -0.8892+0.2657",
    "  0.5896+0.2601  0.8928+0.0103  0.4350-0.2666 -0.7799-0.5512",
    "  0.3911+0.3234 -0.5605+0.7638 -0.2009+0.2707  0.0314-0.4336",
    " -0.1395-0.1561  0.3064+0.0263 -0.0975+0.9019  0.2491+0.5787",
};
// The singular values to five decimals.
const double kSigma5[] = {2.43288, 1.94347, 1.15708, 0.70579, 0.24840};
const double kSigma4[] = {2.25575, 1.66068, 0.97622, 0.66936};

enum class Kind { kText, kAnyText, kFirstStamp, kStamp, kA, kValue, kU, kV, kProduct };
struct Line {
  Kind kind;
  std::string text;  // kText only
};

// The report of test case tc, line by line.
std::vector<Line> Layout(int tc) {
  const size_t m = 5, n = tc == 2 ? 4 : 5;
  std::vector<Line> r;
  auto text = [&r](const char* t) { r.push_back({Kind::kText, t}); };
  auto lines = [&r](Kind kind, size_t count) { r.insert(r.end(), count, Line{kind, ""}); };
  text("");
  text("Corvantix - Tests the CSVD routine, ACM Algorithm 358");
  text("Qel-Win32 Console Version 1.1.1");
  lines(Kind::kAnyText, 2);  // authorship and address
  text("");
  text("Usage: Corvantix [1, 2] [>Test.out]");
  text("");
  text(tc == 2 ? "Running test case 2 of 2" : "Running test case 1 of 2");
  text("");
  lines(Kind::kFirstStamp, 1);
  text("");
  text("Corvantix:");
  text("Test the ACM TOMS 358 Algorithm CSVD");
  text("");
  text("TestCSVD");
  text("Call ACM TOMS Algorithm 358 for the");
  text("singular value decomposition:");
  text("  A = U * S * V^H");
  text("  of an M by N complex matrix A.");
  text("");
  text("Matrix A:");
  text("");
  lines(Kind::kA, m);
  text("");
  text("Singular values (Diagonal of diagonal S matrix):");
  text("");
  lines(Kind::kValue, n);
  text("");
  text(m > n ? "U (Augmented to an orthogonal basis for the output space):" : "U:");
  text("");
  lines(Kind::kU, m);
  text("");
  text("V:");
  text("");
  lines(Kind::kV, n);
  text("");
  text("Matrix U * S * V^H (Should equal the original A):");
  text("");
  lines(Kind::kProduct, m);
  text("");
  text("Corvantix:");
  text("Normal end of execution");
  text("");
  lines(Kind::kStamp, 1);
  return r;
}

std::regex ElementRow(int n) {
  return std::regex("( [ -][0-9]\\.[0-9]{4}[+-][0-9]\\.[0-9]{4}){" + std::to_string(n) + "}");
}

// Every line of the report of test case tc, except the digits that come from CSVD.
void ExpectLayout(const Output& run, int tc) {
  const int m = 5, n = tc == 2 ? 4 : 5;
  const std::regex stamp(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}  [0-9]+\\.[0-9]{2} sec\\.");
  const std::regex value("  [0-9]\\.[0-9]{7}");
  const std::regex rowM = ElementRow(m), rowN = ElementRow(n);
  const char* const* matrixA = tc == 2 ? kMatrixA4 : kMatrixA5;

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  const std::vector<std::string> got = Lines(run.out);
  const std::vector<Line> want = Layout(tc);
  ASSERT_EQ(got.size(), want.size()) << run.out;
  int a = 0;
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(testing::Message() << "report line " << i + 1 << ": " << got[i]);
    switch (want[i].kind) {
      case Kind::kText:
        EXPECT_EQ(got[i], want[i].text);
        break;
      case Kind::kAnyText:
        EXPECT_FALSE(got[i].empty());
        break;
      case Kind::kFirstStamp:
        EXPECT_TRUE(std::regex_match(got[i], stamp));
        EXPECT_EQ(got[i].substr(24), "  0.00 sec.");
        break;
      case Kind::kStamp:
        EXPECT_TRUE(std::regex_match(got[i], stamp));
        break;
      case Kind::kA:
        EXPECT_EQ(got[i], matrixA[a++]);
        break;
      case Kind::kValue:
        EXPECT_TRUE(std::regex_match(got[i], value));
        break;
      case Kind::kU:
        EXPECT_TRUE(std::regex_match(got[i], rowM));
        break;
      case Kind::kV:
      case Kind::kProduct:
        EXPECT_TRUE(std::regex_match(got[i], rowN));
        break;
    }
  }
}

// The lines of one kind, in order.
std::vector<std::string> Block(const std::string& out, int tc, Kind kind) {
  const std::vector<std::string> got = Lines(out);
  const std::vector<Line> want = Layout(tc);
  std::vector<std::string> block;
  for (size_t i = 0; i < got.size() && i < want.size(); i++)
    if (want[i].kind == kind) block.push_back(got[i]);
  return block;
}

using Printed = std::vector<std::vector<std::complex<double>>>;

// A block of element rows read back; each element is 15 characters.
Printed Parse(const std::vector<std::string>& rows) {
  Printed x;
  for (const std::string& row : rows) {
    x.emplace_back();
    for (size_t at = 0; at + 15 <= row.size(); at += 15) {
      const double re = std::stod(row.substr(at + 2, 6)), im = std::stod(row.substr(at + 9, 6));
      x.back().emplace_back(row[at + 1] == '-' ? -re : re, row[at + 8] == '-' ? -im : im);
    }
  }
  return x;
}

// max |X^H X - I| over the columns of a printed matrix.
double UnitaryError(const Printed& x) {
  double worst = 0;
  const size_t cols = x.empty() ? 0 : x[0].size();
  for (size_t j = 0; j < cols; j++) {
    for (size_t k = 0; k < cols; k++) {
      std::complex<double> dot = 0;
      for (const auto& row : x) dot += std::conj(row[j]) * row[k];
      worst = std::max(worst, std::abs(dot - (j == k ? 1.0 : 0.0)));
    }
  }
  return worst;
}

struct ArgsRow {
  std::vector<std::string> args;
  int tc;  // the test case they select
};

TEST(CorvantixArgs, FirstTwoCharactersSelectTheCase) {
  // clang-format off
  const ArgsRow rows[] = {
      {{}, 1},     {{"1"}, 1},  {{"2"}, 2},  {{"12"}, 1}, {{"21"}, 1}, {{"2x"}, 2},
      {{"1x"}, 1}, {{"2999"}, 1}, {{"-1"}, 1}, {{"-2"}, 1}, {{"+2"}, 2}, {{"02"}, 2},
      {{" 2"}, 2}, {{"x2"}, 1}, {{"3"}, 1},  {{""}, 1},
      // only the first argument counts
      {{"2", "1"}, 2}, {{"1", "2"}, 1}, {{"x", "2"}, 1}, {{"", "2"}, 1}, {{"2", "", "x", "12"}, 2},
  };
  // clang-format on
  for (const ArgsRow& row : rows) {
    std::string shown = "Corvantix";
    for (const std::string& arg : row.args) shown += " '" + arg + "'";
    SCOPED_TRACE(shown);
    ExpectLayout(RunCorvantix(row.args), row.tc);
  }
}

struct ReportRow {
  const char* name;
  int tc;
  const double* sigma;
  const char* const* matrixA;
};
void PrintTo(const ReportRow& row, std::ostream* os) { *os << row.name; }

class CorvantixReport : public testing::TestWithParam<ReportRow> {};

TEST_P(CorvantixReport, WholeReport) {
  const ReportRow& row = GetParam();
  const size_t m = 5, n = row.tc == 2 ? 4 : 5;
  const Output run = RunCorvantix({std::to_string(row.tc)});
  ExpectLayout(run, row.tc);

  const std::vector<std::string> values = Block(run.out, row.tc, Kind::kValue);
  ASSERT_EQ(values.size(), n);
  for (size_t k = 0; k < n; k++)  // agrees to five decimals
    EXPECT_LE(std::abs(std::stod(values[k]) - row.sigma[k]), 0.5e-5 + 1e-12)
        << "singular value " << k << ": " << values[k];

  const std::vector<std::string> product = Block(run.out, row.tc, Kind::kProduct);
  ASSERT_EQ(product.size(), m);
  for (size_t i = 0; i < m; i++) EXPECT_EQ(product[i], row.matrixA[i]) << "row " << i;

  // Each printed part lies within half a unit of the fourth decimal of the routine's value, so
  // an entry of X^H X, a sum over the rows of products of parts of magnitude at most 1, errs by
  // at most rows * 2 * sqrt(2) * 0.5e-4 beside the routine's own error, which is far smaller.
  // The reconstruction never uses column 4 of U in case 2; this checks it.
  const double printedUnit = 0.5e-4;
  EXPECT_LE(UnitaryError(Parse(Block(run.out, row.tc, Kind::kU))),
            3.0 * static_cast<double>(m) * printedUnit);
  EXPECT_LE(UnitaryError(Parse(Block(run.out, row.tc, Kind::kV))),
            3.0 * static_cast<double>(n) * printedUnit);
  if (HasFailure()) ADD_FAILURE() << "the report:\n" << run.out;
}

INSTANTIATE_TEST_SUITE_P(BothCases, CorvantixReport,
                         testing::Values(ReportRow{"Case1", 1, kSigma5, kMatrixA5},
                                         ReportRow{"Case2", 2, kSigma4, kMatrixA4}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
