// The real Corvantix program on hostile command lines: every run exits 0, prints the whole report
// and nothing on standard error. Started with posix_spawn, not through a shell, so each argument
// reaches the program byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // as waitpid reports it
  std::string out, err;
};

// Runs the program with args (argv[1..]), reading its standard output and error apart.
Outcome Execute(const std::vector<std::string>& args) {
  Outcome run;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);

  std::string path = CORVANTIX_EXE;
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc == 0) {
    // Drain both pipes together: a child blocked on a full stderr pipe must not stall stdout.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0)
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t got = read(fds[k].fd, buf, sizeof buf);
        if (got > 0) {
          sinks[k]->append(buf, static_cast<size_t>(got));
        } else {
          fds[k].fd = -1;
          --open;
        }
      }
    waitpid(pid, &run.status, 0);
  }
  close(out[0]);
  close(err[0]);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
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
