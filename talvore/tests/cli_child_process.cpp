/*
 * Forks, puts the chosen files on the child's descriptors 1 and 2 and a report pipe on 3, and
 * executes the program. The parent then collects all three pipes until each reaches its end, and
 * only after that waits for the child's status. A failed system call in the parent is thrown as
 * std::system_error.
 */
#include "cli_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace talvore::testing {
namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Close-on-exec makes the original pipe ends vanish at execv, leaving the program only the copies
// made by dup2.
void make_pipe(std::array<int, 2>& fds) {
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    fail("pipe2");
  }
}

// In the child: put the wanted file on `fd`, or leave it closed.
void setup_stream(StreamSetup setup, int pipe_write_end, int fd) {
  switch (setup) {
    case StreamSetup::kPipe:
      dup2(pipe_write_end, fd);
      break;
    case StreamSetup::kClosed:
      close(fd);
      break;
    case StreamSetup::kDevFull: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, fd);
      close(full);
      break;
    }
  }
}

}  // namespace

ChildResult run_child(const ChildOptions& options) {
  std::array<int, 2> out{}, err{}, report{};
  make_pipe(out);
  make_pipe(err);
  make_pipe(report);

  std::vector<char*> argv;
  // The pointers refer to the strings in options, which outlive the call; execv needs the null
  // entry at the end.
  argv.reserve(options.argv.size() + 1);
  for (const auto& arg : options.argv) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    dup2(report[1], 3);  // dup2 clears close-on-exec on the copy
    setup_stream(options.out, out[1], 1);
    setup_stream(options.err, err[1], 2);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  // While the parent holds a write end, read can't report the end of that pipe and the loop below
  // would never finish.
  close(out[1]);
  close(err[1]);
  close(report[1]);

  ChildResult result;
  std::array<pollfd, 3> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {report[0], POLLIN, 0}}};
  std::array<std::string*, 3> sinks{&result.out, &result.err, &result.report};
  int open_fds = 3;
  // The pipes are drained together, since a child blocked on one full pipe would never close the
  // others.
  while (open_fds > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // poll skips negative descriptors, which is how a finished pipe is retired. Testing for any
      // event also catches a hang-up that comes without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      std::array<char, 65536> buffer{};
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  // Only one of the two fields is set; the other keeps its default, -1 for exit_code or 0 for
  // signal.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace talvore::testing
