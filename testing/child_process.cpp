/*
 * Starts a program with fork and execv, wires its descriptors 1, 2 and 3 as asked, and gathers
 * what it writes until every pipe reaches its end. The parent builds pipes and arguments first,
 * the child only rearranges descriptors, and the parent then drains the three pipes together
 * before reaping the child. Failed system calls in the parent surface as std::system_error
 * carrying errno.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace test_support {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child, between fork and exec: only async-signal-safe calls.
void setup_stream(StreamSetup setup, int pipe_write_end, int fd) {
  switch (setup) {
    case StreamSetup::pipe:
      // The copy made by dup2 lacks close-on-exec, so it survives execv while the original pipe
      // ends close.
      dup2(pipe_write_end, fd);
      break;
    case StreamSetup::closed:
      close(fd);
      break;
    case StreamSetup::dev_full:
    case StreamSetup::read_only: {
      const int file = setup == StreamSetup::dev_full ? open("/dev/full", O_WRONLY)
                                                      : open("/dev/null", O_RDONLY);
      dup2(file, fd);
      close(file);
      break;
    }
  }
}

}  // namespace

// The exit code is meaningful only after a normal exit, hence WIFEXITED is tested first.
bool ChildOutput::exited_with(int code) const {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool ChildOutput::killed_by(int signal) const {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

ChildOutput run_child(const std::vector<std::string>& argv, ChildOptions options) {
  std::array<std::array<int, 2>, 3> pipes{};  // standard output, standard error, report
  for (auto& p : pipes) {
    if (pipe2(p.data(), O_CLOEXEC) != 0) {
      fail("pipe2");
    }
  }
  // On the write end, whose file description the child's standard output shares; the parent's
  // read end stays blocking.
  if (options.nonblocking_out &&
      fcntl(pipes[0][1], F_SETFL, fcntl(pipes[0][1], F_GETFL) | O_NONBLOCK) != 0) {
    fail("fcntl");
  }
  // Built before fork because allocating is not async-signal-safe in the child; the pointers
  // borrow from argv, and execv needs the final null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT: the C interface takes char*
  }
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    dup2(pipes[2][1], 3);  // the copy does not inherit close-on-exec
    setup_stream(options.out, pipes[0][1], STDOUT_FILENO);
    setup_stream(options.err, pipes[1][1], STDERR_FILENO);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the atexit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  // A pipe reports its end only once no write end is open, so with the parent's copies left open
  // the loop below would never finish.
  for (auto& p : pipes) {
    close(p[1]);
  }

  ChildOutput result;
  std::array<pollfd, 3> fds{
      {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}, {pipes[2][0], POLLIN, 0}}};
  const std::array<std::string*, 3> sinks{&result.out, &result.err, &result.report};
  std::array<char, 65536> buffer{};
  int open_pipes = 3;
  // Polling all pipes at once keeps the child from blocking on a full one while the parent waits
  // on another.
  while (open_pipes > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const bool slow = options.slow_reader && i == 0;
      const ssize_t got = read(fds[i].fd, buffer.data(),
                               slow ? std::min(options.slow_piece, buffer.size()) : buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
        if (slow) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe keeps its index and its match in
        // sinks.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  while (waitpid(pid, &result.status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  return result;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "", "b"; "a\n" gives only "a", and empty text gives no lines.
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

}  // namespace test_support
