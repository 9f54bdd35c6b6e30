// Properties that hold without moving the system clock; the stepped-clock behaviour is tested in a
// child process (clock_stepping_test.cpp).
#include "monotonic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

static_assert(sizeof(MonotonicClock) == sizeof(std::int64_t), "only the start reading is held");
static_assert(std::is_trivially_copyable_v<MonotonicClock>);
static_assert(std::is_nothrow_default_constructible_v<MonotonicClock>);
static_assert(!std::is_polymorphic_v<MonotonicClock>);

namespace {

// Parses a result that must be a plain count (the clock is not stepped here): digits only,
// no sign, no leading zero, no unit.
std::int64_t parse_count(const std::string& text) {
  EXPECT_FALSE(text.empty());
  // Sixteen digits stay well under the 19 of the largest std::int64_t, so a text within this bound
  // cannot overflow the sum below.
  EXPECT_LE(text.size(), 16U) << text;
  EXPECT_TRUE(text == "0" || text.front() != '0') << text;
  std::int64_t value = 0;
  for (const char c : text) {
    EXPECT_TRUE(c >= '0' && c <= '9') << text;
    // Appends one digit: "120" goes through 1 and 12 to 120.
    value = value * 10 + (c - '0');
  }
  return value;
}

TEST(MonotonicClockTest, CountsUpInWholeMicrosecondsFromConstruction) {
  const MonotonicClock clock;
  std::int64_t previous = parse_count(clock.format_time());
  // A count taken from boot instead of from construction would normally exceed this second.
  EXPECT_LT(previous, 1'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 100; ++i) {
    const std::int64_t current = parse_count(clock.format_time());
    // Equality is allowed because two readings can fall within the same microsecond.
    EXPECT_GE(current, previous);
    // sleep_for blocks for at least the requested time, so only a lower bound is checked.
    EXPECT_GE(current, 5'000);
    previous = current;
  }
}

TEST(MonotonicClockTest, CopyAndAssignmentKeepTheOriginalStart) {
  const MonotonicClock original;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both objects are made after the sleep, so one that took a start of its own would read near
  // zero and miss the 20'000 below.
  const MonotonicClock copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  MonotonicClock assigned;
  assigned = original;
  EXPECT_GE(parse_count(copy.format_time()), 20'000);
  EXPECT_GE(parse_count(assigned.format_time()), 20'000);
}

TEST(MonotonicClockTest, OneObjectServesManyThreadsAtOnce) {
  const MonotonicClock clock;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&clock] {
      // Order is checked within each thread, never between threads.
      std::int64_t previous = 0;
      for (int i = 0; i < 500; ++i) {
        const std::int64_t current = parse_count(clock.format_time());
        EXPECT_GE(current, previous);
        previous = current;
      }
    });
  }
  // Joining comes first because the lambdas refer to clock, and destroying a joinable std::thread
  // terminates the program.
  for (auto& thread : threads) {
    thread.join();
  }
}

}  // namespace
