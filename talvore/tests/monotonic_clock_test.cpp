/*
 * Checks that a clock reading is the number of whole microseconds since the clock was built,
 * written as plain decimal digits in one write. The arithmetic is tested through write_elapsed
 * with fixed seconds and nanoseconds, and real clocks are tested with a short sleep between them.
 * Both hand their text to Collect, a writer that can also be told to fail.
 */
#include "talvore/monotonic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "monotonic_clock_internal.h"

namespace {

using talvore::MonotonicClock;
using talvore::internal::MonotonicClockKey;

class Collect final : public trace::Writer {
 public:
  trace::FormatResult write(std::string_view text) override {
    // Counted before the failure check, so a refused write shows up in the count too.
    ++writes;
    if (fail) {
      return tl::make_unexpected(trace::FormatError());
    }
    written.append(text);
    return {};
  }

  std::string written;
  int writes = 0;
  bool fail = false;
};

std::uint64_t read(const MonotonicClock& clock) {
  Collect w;
  EXPECT_TRUE(clock.format_time(w));
  EXPECT_EQ(w.writes, 1);
  EXPECT_FALSE(w.written.empty());
  EXPECT_EQ(w.written.find_first_not_of("0123456789"), std::string::npos) << w.written;
  // A zero may lead only when it is the whole reading, so padded numbers fail here.
  EXPECT_TRUE(w.written == "0" || w.written.front() != '0') << w.written;
  return std::stoull(w.written);
}

TEST(MonotonicClockElapsed, BorrowsTruncatesAndSaturates) {
  constexpr auto max_seconds = std::numeric_limits<std::int64_t>::max();
  constexpr auto min_seconds = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t start_seconds;
    std::uint32_t start_nanoseconds;
    std::int64_t now_seconds;
    std::uint32_t now_nanoseconds;
    std::string expected;
  };
  // Each result drops the fraction of a microsecond. From {10, 999'999'000} to {12, 1'000} the
  // nanoseconds differ by -999'998'000, so one of the two seconds is borrowed: 1 s and 2'000 ns
  // give 1000002. The last case spans 2^64 - 1 seconds, whose microseconds no longer fit in 64
  // bits.
  const std::vector<Case> cases{
      {10, 0, 10, 0, "0"},
      {10, 0, 10, 999, "0"},
      {10, 0, 10, 1'999, "1"},
      {10, 0, 10, 42'000, "42"},
      {10, 500'000'000, 12, 0, "1500000"},
      {10, 0, 12, 999'999, "2000999"},
      {10, 999'999'000, 12, 1'000, "1000002"},  // borrows a second
      {10, 999'999'999, 11, 0, "0"},
      {10, 5, 10, 4, "0"},           // now before start, by nanoseconds
      {10, 0, 9, 999'999'999, "0"},  // and by seconds
      {min_seconds, 0, max_seconds, 999'999'999, "18446744073709551615999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Collect w;
    ASSERT_TRUE(talvore::internal::write_elapsed(w, c.start_seconds, c.start_nanoseconds,
                                                 c.now_seconds, c.now_nanoseconds));
    EXPECT_EQ(w.written, c.expected);
    EXPECT_EQ(w.writes, 1);
  }
}

TEST(MonotonicClock, CountsFromItsOwnConstruction) {
  const MonotonicClock earlier(MonotonicClockKey{});
  EXPECT_LT(read(earlier), 1'000'000U);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const MonotonicClock later(MonotonicClockKey{});
  // The later clock is read first, so a delay between the two reads only widens the gap checked
  // below.
  const std::uint64_t later_reading = read(later);
  const std::uint64_t earlier_reading = read(earlier);
  EXPECT_GE(earlier_reading, 5'000U);
  EXPECT_LT(later_reading, earlier_reading);
}

TEST(MonotonicClock, ReportsTheSinksFailureAndThenWritesNormally) {
  const MonotonicClock clock(MonotonicClockKey{});
  Collect failing;
  failing.fail = true;
  EXPECT_EQ(clock.format_time(failing), tl::make_unexpected(trace::FormatError()));
  EXPECT_EQ(failing.writes, 1);
  read(clock);
}

}  // namespace
