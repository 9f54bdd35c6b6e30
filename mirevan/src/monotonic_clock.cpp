#include "monotonic_clock.h"

#include <array>
#include <charconv>

MonotonicClock::MonotonicClock() noexcept : start_(std::chrono::system_clock::now()) {}

std::string MonotonicClock::format_time() const {
  const TimePointT now = std::chrono::system_clock::now();
  // The magnitude is taken in unsigned arithmetic, which holds the distance between any two
  // readings, so no subtraction can overflow; dividing it truncates toward zero for either sign.
  const auto now_ns = static_cast<std::uint64_t>(now.time_since_epoch().count());
  const auto start_ns = static_cast<std::uint64_t>(start_.time_since_epoch().count());
  const bool before_start = now < start_;
  const std::uint64_t micros = (before_start ? start_ns - now_ns : now_ns - start_ns) / 1000;

  // Room for a sign and any 64-bit magnitude; the text is copied once, into the result.
  std::array<char, 21> text{};
  char* last = text.data();
  if (before_start && micros != 0) {
    *last++ = '-';
  }
  last = std::to_chars(last, text.data() + text.size(), micros).ptr;
  return {text.data(), last};
}
