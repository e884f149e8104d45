// Runs a program as the tests need it: started with posix_spawn, not through a shell, so each
// argument reaches it byte for byte; standard input from /dev/null; standard output and standard
// error collected apart. SIGPIPE starts at its default action, as from a shell, unless the run
// asks for it to be ignored.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace corvantix_test {

struct ProgramRun {
  int status = -1;  // exit status, -1 when the program did not start or exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out, err;
};

// Where the program's standard output goes.
enum class Stdout {
  kPipe,        // a pipe drained into ProgramRun::out
  kPath,        // the file RunOptions::path, opened for writing (created, emptied)
  kClosed,      // descriptor 1 closed
  kReaderGone,  // a pipe whose reading end is closed before the program starts
};

struct RunOptions {
  Stdout to = Stdout::kPipe;
  std::string path;             // for Stdout::kPath
  bool sigpipeIgnored = false;  // the program inherits SIGPIPE ignored
};

inline ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  ProgramRun run;
  int out[2], err[2];
  if (pipe(out) != 0) return run;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  int gone[2] = {-1, -1};  // Stdout::kReaderGone: only the writing end survives
  if (options.to == Stdout::kReaderGone) {
    if (pipe(gone) != 0) {
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      return run;
    }
    close(gone[0]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  switch (options.to) {  // out[0] then sees the end of its data at once
    case Stdout::kPipe:
      break;
    case Stdout::kPath:
      posix_spawn_file_actions_addopen(&actions, 1, options.path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::kReaderGone:
      posix_spawn_file_actions_adddup2(&actions, gone[1], 1);
      posix_spawn_file_actions_addclose(&actions, gone[1]);
      break;
  }
  // An ignored signal stays ignored across exec, so the runner ignores SIGPIPE itself for the
  // moment of the spawn; otherwise the child starts with the default action.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  if (options.sigpipeIgnored) {
    sigaction(SIGPIPE, &ignore, &before);
  } else {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  if (options.sigpipeIgnored) sigaction(SIGPIPE, &before, nullptr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (gone[1] >= 0) close(gone[1]);

  // Both pipes are drained together, so a full one cannot stall the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (spawned == 0 && open > 0 && poll(fds, 2, -1) > 0)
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
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
  }
  return run;
}

// The text split at its line ends; an unterminated last line counts as a line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace corvantix_test
