// Whole microseconds elapsed on the system clock since a clock object was made, as decimal text.
//
// The system clock is the wall clock: when the system time is set back or forward, results follow
// the step, and they are negative (with a leading "-") while the time lies a microsecond or more
// before the construction reading. An object is a plain 64-bit value, copied and assigned freely;
// `format_time` only reads it, so any number of threads may call it on one object at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class MonotonicClock {
 public:
  // Takes the system clock's reading that every later result measures from.
  MonotonicClock() noexcept;

  // The microseconds from the construction reading to now, truncated toward zero: "-" for a
  // negative count (never "-0"), then the digits, no leading zeros. Throws std::bad_alloc only.
  std::string format_time() const;

 private:
  using TimePointT = std::chrono::time_point<std::chrono::system_clock,
                                             std::chrono::duration<std::int64_t, std::nano>>;

  TimePointT start_;
};
