#include "trace/stdio.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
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

// Writes all of [next, next + left) to `descriptor`.
tl::expected<void, WriteError> write_all(int descriptor, const char* next, std::size_t left) {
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

// Whatever the program printed before goes first. glibc's own flush gives up on a descriptor that
// would block and drops the rest of its buffer, which would leave a line cut short ahead of the
// next one; so the pending bytes go out as a line does. A failure there is the program's own
// business: its stream is marked failed and its buffer dropped, as a failed flush leaves it.
void flush_program_output(std::FILE* file, int descriptor) {
  const std::size_t pending = __fpending(file);
  if (pending == 0) {
    return;
  }
#ifdef __GLIBC__
  // A byte stream's pending output lies in its put area; a wide one's is counted in characters.
  const char* const start = file->_IO_write_base;
  if (fwide(file, 0) <= 0 && static_cast<std::size_t>(file->_IO_write_ptr - start) == pending) {
    if (!write_all(descriptor, start, pending)) {
      file->_flags |= _IO_ERR_SEEN;
    }
    __fpurge(file);
    return;
  }
#endif
  static_cast<void>(std::fflush(file));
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
  flush_program_output(file, descriptor);
  return write_all(descriptor, bytes.data(), bytes.size());
}

}  // namespace trace
