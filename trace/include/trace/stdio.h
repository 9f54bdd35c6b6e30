// Whole-line writes to the process's standard output and standard error.
//
// Each line goes out by write(2) under the C stdio lock of its stream, after that stream's own
// buffered output is flushed, so lines of different threads never mix and the program's printf or
// std::cout output keeps its order with them (std::cout while it is synchronised with stdio, as
// it is unless the program calls std::ios::sync_with_stdio(false)).
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace trace {

enum class StdStream { out, err };

class WriteError {
 public:
  explicit constexpr WriteError(int os_error) noexcept : os_error_(os_error) {}

  // The system's error number; 0 when a write accepted no bytes.
  constexpr int os_error() const noexcept { return os_error_; }

  // "<system's text for the number> (os error N)", or "failed to write whole buffer" for 0.
  std::string description() const;

  friend bool operator==(WriteError, WriteError) noexcept = default;

 private:
  int os_error_;
};

// Writes all of `bytes`. A write interrupted by a signal is repeated and a partial one continued;
// on a non-blocking descriptor a write that would block waits until the descriptor takes more, so
// a line is never torn. Only a stream whose descriptor is not open counts as written (the bytes are
// dropped); one open but not for writing fails with EBADF like any other error.
tl::expected<void, WriteError> write_line(StdStream stream, std::string_view bytes);

}  // namespace trace
