/*
 * Sends bytes straight to the descriptor of standard output or standard error while holding the
 * matching stdio stream's lock, after flushing what that stream has buffered. A write that ends
 * early is continued until nothing is left. Failures come back as a value holding the system's
 * error number, or 0 when a write took no bytes, and the description is built from that number.
 */
#include "trace/stdio.h"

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
      // A write may take only part: of 10 bytes with 4 written, the next round offers the other 6.
      next += written;
      left -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return tl::make_unexpected(WriteError(0));
    } else if (errno == EBADF) {
      // A closed descriptor counts as success, so the line is dropped without an error.
      return {};
    } else if (errno != EINTR) {
      return tl::make_unexpected(WriteError(errno));
    }
  }
  return {};
}

}  // namespace trace
