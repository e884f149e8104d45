// The real Corvantix program on hostile command lines: every run exits 0, prints the whole report
// and nothing on standard error. Started with posix_spawn, not through a shell, so each argument
// reaches the program byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using corvantix_test::Lines;
using Outcome = corvantix_test::ProgramRun;

Outcome Execute(const std::vector<std::string>& args) {
  return corvantix_test::RunProgram(CORVANTIX_EXE, args);
}

// The report's layout for test case ti: one pattern per line. Its length depends on m and n
// alone; the digits, the authorship and address lines and the time stamps are free.
std::vector<std::string> ReportLayout(int ti) {
  const size_t m = 5, n = ti == 2 ? 4 : 5;
  const std::string elem = R"( [ -]\d+\.\d{4}[+-]\d+\.\d{4})";
  auto row = [&elem](size_t cols) { return "(" + elem + "){" + std::to_string(cols) + "}"; };
  const std::string stamp = R"(.{24}  -?\d+\.\d\d sec\.)";
  // clang-format off
  std::vector<std::string> lay = {
      "",
      R"(Corvantix - Tests the CSVD routine, ACM Algorithm 358)",
      R"(Qel-Win32 Console Version 1\.1\.1)",
      ".+",
      ".+",
      "",
      R"(Usage: Corvantix \[1, 2\] \[>Test\.out\])",
      "",
      "Running test case " + std::to_string(ti) + " of 2",
      "",
      stamp,
      "",
      "Corvantix:",
      "Test the ACM TOMS 358 Algorithm CSVD",
      "",
      "TestCSVD",
      "Call ACM TOMS Algorithm 358 for the",
      "singular value decomposition:",
      R"(  A = U \* S \* V\^H)",
      R"(  of an M by N complex matrix A\.)",
      "",
      "Matrix A:",
      ""};
  // clang-format on
  auto add = [&lay](size_t count, const std::string& pattern) {
    lay.insert(lay.end(), count, pattern);
  };
  add(m, row(n));
  lay.insert(lay.end(), {"", R"(Singular values \(Diagonal of diagonal S matrix\):)", ""});
  add(n, R"(  \d+\.\d{7})");
  lay.insert(
      lay.end(),
      {"", m > n ? R"(U \(Augmented to an orthogonal basis for the output space\):)" : "U:", ""});
  add(m, row(m));
  lay.insert(lay.end(), {"", "V:", ""});
  add(n, row(n));
  lay.insert(lay.end(), {"", R"(Matrix U \* S \* V\^H \(Should equal the original A\):)", ""});
  add(m, row(n));
  lay.insert(lay.end(), {"", "Corvantix:", "Normal end of execution", "", stamp});
  return lay;
}

struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  int ti;  // the test case these arguments select
};

std::vector<std::string> Hundred() {
  std::vector<std::string> args{"2"};
  for (int k = 1; k < 100; ++k)
    args.push_back(k % 2 ? "-" + std::to_string(k)
                         : "\xff"
                           "x");
  return args;
}

TEST(CorvantixCommandLine, EveryRunPrintsTheWholeReport) {
  const std::vector<CommandLine> table = {
      {"NoArgument", {}, 1},
      {"Empty", {""}, 1},
      {"Long100000", {std::string(100000, '7')}, 1},            // reads "77"
      {"Long100000Case2", {"2" + std::string(99999, 'x')}, 2},  // only "2x" is read
      {"NotUtf8", {"\xff\xfe\x80\xc0"}, 1},
      {"NotUtf8AfterDigit", {"2\xc3"}, 2},  // half a two-byte sequence
      {"HundredArguments", Hundred(), 2},
      {"HundredEmptyArguments", std::vector<std::string>(100, ""), 1},
  };
  for (const CommandLine& c : table) {
    SCOPED_TRACE(c.name);
    const Outcome run = Execute(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(!run.out.empty() && run.out.back() == '\n') << "the last line is not ended";
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<std::string> layout = ReportLayout(c.ti);
    if (lines.size() != layout.size()) {
      ADD_FAILURE() << lines.size() << " lines, not " << layout.size() << ":\n" << run.out;
      continue;
    }
    for (size_t k = 0; k < lines.size(); ++k)
      EXPECT_TRUE(std::regex_match(lines[k], std::regex(layout[k])))
          << "line " << k + 1 << ": \"" << lines[k] << "\" does not match " << layout[k];
  }
}

}  // namespace
