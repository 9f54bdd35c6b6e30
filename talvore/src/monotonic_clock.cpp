/*
 * Measures the time since a clock was constructed. The constructor keeps one CLOCK_MONOTONIC
 * reading, format_time takes another, and write_elapsed turns the pair into whole microseconds and
 * writes them as decimal text. The arithmetic takes both readings as parameters, so it can be run
 * on chosen values without the system clock.
 */
#include "talvore/monotonic_clock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

#include "monotonic_clock_internal.h"
#include "talvore/fatal_error.h"

namespace talvore {
namespace {

constexpr std::uint32_t nanoseconds_per_second = 1'000'000'000;

timespec read_monotonic_clock() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    throw FatalError("failed to read the monotonic clock: " +
                     std::system_category().message(errno));
  }
  return now;
}

// Decimal digits of `value` at the start of `digits`; returns their end.
char* to_decimal(std::array<char, 40>& digits, trace::uint128 value) noexcept {
  // Zero must take this branch, because the digit loop below would produce no digits for it.
  if (value <= UINT64_MAX) {
    return std::to_chars(digits.data(), digits.data() + digits.size(),
                         static_cast<std::uint64_t>(value))
        .ptr;
  }
  // Beyond 64 bits (half a million years): one digit at a time from the end, then moved forward.
  char* first = digits.data() + digits.size();
  while (value > 0) {
    *--first = static_cast<char>('0' + static_cast<unsigned>(value % 10));
    value /= 10;
  }
  // A 128-bit value has at most 39 digits, so first lies beyond the start of the 40-place buffer
  // and a front-to-back copy is valid even where the ranges overlap.
  return std::copy(first, digits.data() + digits.size(), digits.data());
}

}  // namespace

namespace internal {

trace::FormatResult write_elapsed(trace::Writer& w, std::int64_t start_seconds,
                                  std::uint32_t start_nanoseconds, std::int64_t now_seconds,
                                  std::uint32_t now_nanoseconds) {
  trace::uint128 microseconds = 0;
  if (now_seconds > start_seconds ||
      (now_seconds == start_seconds && now_nanoseconds >= start_nanoseconds)) {
    // 128 bits hold any difference of two signed 64-bit second counts.
    auto seconds = static_cast<trace::uint128>(static_cast<trace::int128>(now_seconds) -
                                               static_cast<trace::int128>(start_seconds));
    std::uint32_t nanoseconds = 0;
    if (now_nanoseconds < start_nanoseconds) {
      // Borrows one second. From 10 s 900'000'000 ns to 12 s 100'000'000 ns, seconds drops from 2
      // to 1 and nanoseconds becomes 200'000'000, giving 1'200'000 microseconds.
      seconds -= 1;
      // Adding before subtracting keeps the unsigned value from wrapping; the sum stays below
      // 2'000'000'000 and fits 32 bits.
      nanoseconds = now_nanoseconds + nanoseconds_per_second - start_nanoseconds;
    } else {
      nanoseconds = now_nanoseconds - start_nanoseconds;
    }
    // Truncation comes after the subtraction: from 1'999 ns to 2'000 ns is 0 microseconds, where
    // truncating each reading first would give 1.
    microseconds = seconds * 1'000'000 + nanoseconds / 1'000;
  }
  std::array<char, 40> digits;  // NOLINT(cppcoreguidelines-pro-type-member-init): written next
  const char* end = to_decimal(digits, microseconds);
  return w.write(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

}  // namespace internal

MonotonicClock::MonotonicClock(internal::MonotonicClockKey /*key*/)
    : start([] {
        const timespec now = read_monotonic_clock();
        return Reading{now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
      }()) {}

trace::FormatResult MonotonicClock::format_time(trace::Writer& w) const {
  const timespec now = read_monotonic_clock();
  return internal::write_elapsed(w, start.seconds, start.nanoseconds, now.tv_sec,
                                 static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace talvore
