// The real Corvantix program on hostile command lines and with its standard output on
// destinations that fail: a run whose report is written exits 0, prints the whole report and
// nothing on standard error; a run whose report cannot be written says why on standard error
// and exits 1. Started with posix_spawn, not through a shell, so each argument reaches the
// program byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using corvantix_test::Lines;
using corvantix_test::RunOptions;
using corvantix_test::Stdout;
using Outcome = corvantix_test::ProgramRun;

Outcome Execute(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return corvantix_test::RunProgram(CORVANTIX_EXE, args, options);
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

// Every line of out matches the layout of test case ti, and the last line is ended.
void ExpectReport(const std::string& out, int ti) {
  EXPECT_TRUE(!out.empty() && out.back() == '\n') << "the last line is not ended";
  const std::vector<std::string> lines = Lines(out);
  const std::vector<std::string> layout = ReportLayout(ti);
  if (lines.size() != layout.size()) {
    ADD_FAILURE() << lines.size() << " lines, not " << layout.size() << ":\n" << out;
    return;
  }
  for (size_t k = 0; k < lines.size(); ++k)
    EXPECT_TRUE(std::regex_match(lines[k], std::regex(layout[k])))
        << "line " << k + 1 << ": \"" << lines[k] << "\" does not match " << layout[k];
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
    ExpectReport(run.out, c.ti);
  }
}

// Standard output on one destination, and what the run must end with. The causes are the C
// library's texts for ENOSPC, EBADF and EPIPE.
struct Destination {
  const char* name;
  RunOptions options;
  int status;          // -1: ended by a signal
  int signal;          // the signal, or 0
  const char* err;     // all of standard error
  bool reportWritten;  // the destination holds the whole report, to be read back
};

// The text a run left on its destination: the drained pipe, or the file read back.
std::string Received(const Outcome& run, const RunOptions& options) {
  if (options.to == Stdout::kPipe) return run.out;
  std::ifstream file(options.path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(CorvantixCommandLine, ExitStatusTellsWhetherTheReportWasWritten) {
  const std::string file =
      testing::TempDir() + "corvantix_report_" + std::to_string(getpid()) + ".out";
  const char* const noSpace = "Corvantix: cannot write the report: No space left on device\n";
  const char* const closed = "Corvantix: cannot write the report: Bad file descriptor\n";
  const char* const broken = "Corvantix: cannot write the report: Broken pipe\n";
  const std::vector<Destination> table = {
      {"Pipe", {Stdout::kPipe, "", false}, 0, 0, "", true},
      {"File", {Stdout::kPath, file, false}, 0, 0, "", true},
      {"DevFull", {Stdout::kPath, "/dev/full", false}, 1, 0, noSpace, false},
      {"Closed", {Stdout::kClosed, "", false}, 1, 0, closed, false},
      // a reader that went away ends the program as it ends any filter, silently
      {"ReaderGone", {Stdout::kReaderGone, "", false}, -1, SIGPIPE, "", false},
      {"ReaderGoneSigpipeIgnored", {Stdout::kReaderGone, "", true}, 1, 0, broken, false},
  };
  std::vector<std::string> reports;  // of the runs that wrote one, without their time stamps
  for (const Destination& d : table) {
    SCOPED_TRACE(d.name);
    const Outcome run = Execute({"2"}, d.options);
    EXPECT_EQ(run.status, d.status);
    EXPECT_EQ(run.signal, d.signal);
    EXPECT_EQ(run.err, d.err);
    if (!d.reportWritten) continue;
    const std::string text = Received(run, d.options);
    ExpectReport(text, 2);
    reports.push_back(std::regex_replace(text, std::regex(".* sec\\.\n"), ""));
  }
  // The same report byte for byte whether it goes to a pipe or a file.
  for (const std::string& report : reports) EXPECT_EQ(report, reports.front());
  std::remove(file.c_str());
}

}  // namespace
