// Runs a helper program in a real child process and collects what it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace trace_testing {

struct ChildOutput {
  std::string out;
  std::string err;
  int status = 0;

  // The exit code means something only after a normal exit, so that is tested first. On Linux the
  // -1 of a child that never started satisfies neither this nor killed_by.
  bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

struct ChildOptions {
  bool close_stdout = false;
  // Reads standard output in small pieces with pauses, so that the child's writes block.
  bool slow_reader = false;
};

inline ChildOutput run_child(const std::vector<std::string>& args, ChildOptions options = {}) {
  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes
  // there lose the flag and stay open.
  if (pipe2(out_pipe.data(), O_CLOEXEC) != 0 || pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
    return {"", "pipe failed", -1};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  std::vector<char*> argv;
  for (const auto& arg : args) {
    // These pointers reach into args, which must stay unchanged until the spawn returns.
    argv.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: the C interface takes char*
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // argv[0] is used as a path, without a search through PATH, so args needs at least the program's
  // path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as the parent held a write end, its reads would never see end of file and the loop
  // below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return {"", "spawn failed", -1};
  }

  ChildOutput result;
  std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::array<char, 65536> buffer{};
  int open_pipes = 2;
  // Both pipes are drained together. Reading one to its end first could leave the child blocked on
  // the other once that is full.
  while (open_pipes > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll skips negative descriptors and clears their revents. Testing for nonzero rather than
      // POLLIN also catches a hangup reported alone, which must lead to the read that finds end of
      // file.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const bool slow = options.slow_reader && i == 0;
      const std::size_t want = slow ? 4096 : buffer.size();
      const ssize_t got = read(fds[i].fd, buffer.data(), want);
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
        if (slow) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Reaps the child; one that closed its output early but still runs is waited for here.
  waitpid(pid, &result.status, 0);
  return result;
}

// Splits text into its "\n"-terminated lines (without the "\n"); a trailing piece is kept too.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a", because start then equals the
  // size.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace trace_testing
