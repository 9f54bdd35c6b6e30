#include "talvore/monotonic_clock.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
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

// Decimal digits of `value`, written from the end of `digits` backwards; returns the first.
char* to_decimal(std::array<char, 40>& digits, trace::uint128 value) {
  char* first = digits.data() + digits.size();
  while (value > UINT64_MAX) {
    *--first = static_cast<char>('0' + static_cast<unsigned>(value % 10));
    value /= 10;
  }
  std::array<char, 20> low{};
  const auto written =
      std::to_chars(low.data(), low.data() + low.size(), static_cast<std::uint64_t>(value));
  const auto length = written.ptr - low.data();
  first -= length;
  std::copy(low.data(), written.ptr, first);
  return first;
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
      seconds -= 1;
      nanoseconds = now_nanoseconds + nanoseconds_per_second - start_nanoseconds;
    } else {
      nanoseconds = now_nanoseconds - start_nanoseconds;
    }
    microseconds = seconds * 1'000'000 + nanoseconds / 1'000;
  }
  std::array<char, 40> digits{};
  const char* first = to_decimal(digits, microseconds);
  return w.write(
      std::string_view(first, static_cast<std::size_t>(digits.data() + digits.size() - first)));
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
