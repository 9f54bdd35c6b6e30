// The timestamp of the library's trace lines: the whole microseconds elapsed since the clock was
// made, read from the system's monotonic clock (which neither goes back nor follows changes of the
// wall-clock time). Only the library makes one, when it installs trace output.
//
// `format_time` only reads; any number of threads may call it at once.
#pragma once

#include <cstdint>

#include "trace/json_formatter.h"

namespace talvore {

namespace internal {
class MonotonicClockKey;
}  // namespace internal

class MonotonicClock final : public trace::TimestampSource {
 public:
  // Reads the monotonic clock now; the key is the library's own.
  explicit MonotonicClock(internal::MonotonicClockKey key);

  // Writes the elapsed whole microseconds, truncated and never below zero, as plain decimal
  // digits in one write. Fails only when `w` does.
  trace::FormatResult format_time(trace::Writer& w) const override;

 private:
  struct Reading {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  };

  Reading start;
};

}  // namespace talvore
