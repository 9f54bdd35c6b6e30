#include "trace/stdio.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace trace {
namespace {

// The stream's own lock: the program's stdio output and these lines are serialised together.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* stream) noexcept : stream_(stream) { flockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
  ~StreamLock() { funlockfile(stream_); }

 private:
  std::FILE* stream_;
};

bool would_block(int error) noexcept {
#if EWOULDBLOCK != EAGAIN
  if (error == EWOULDBLOCK) {
    return true;
  }
#endif
  return error == EAGAIN;
}

// A non-blocking descriptor (a parent may share one) is waited on as a blocking write would wait,
// so that a line is never left half written. Gives poll's error, or 0.
int wait_until_writable(int descriptor) noexcept {
  pollfd ready{descriptor, POLLOUT, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// EBADF also comes from a descriptor open only for reading; that one is no closed stream.
bool is_open(int descriptor) noexcept {
  return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

std::string WriteError::description() const {
  if (os_error_ == 0) {
    return "failed to write whole buffer";
  }
  std::string text = std::system_category().message(os_error_);
  text.append(" (os error ").append(std::to_string(os_error_)).append(")");
  return text;
}

tl::expected<void, WriteError> write_line(StdStream stream, std::string_view bytes) {
  std::FILE* const file = stream == StdStream::out ? stdout : stderr;
  const int descriptor = stream == StdStream::out ? STDOUT_FILENO : STDERR_FILENO;

  const StreamLock lock(file);
  // Whatever the program printed before goes first. Its failure is the program's own business.
  if (__fpending(file) > 0) {
    static_cast<void>(std::fflush(file));
  }

  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) {
      return tl::make_unexpected(WriteError(0));
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (would_block(error)) {
      if (const int failed = wait_until_writable(descriptor); failed != 0) {
        return tl::make_unexpected(WriteError(failed));
      }
      continue;
    }
    if (error == EBADF && !is_open(descriptor)) {
      return {};
    }
    return tl::make_unexpected(WriteError(error));
  }
  return {};
}

}  // namespace trace
