// What the library, and its tests, may do with MonotonicClock beyond its public interface.
#pragma once

#include <cstdint>

#include "talvore/monotonic_clock.h"
#include "trace/value.h"

namespace talvore::internal {

// Making one is what lets its holder construct a MonotonicClock.
class MonotonicClockKey {
 public:
  constexpr MonotonicClockKey() noexcept = default;
};

// Writes the whole microseconds from `start` to `now` (seconds and nanoseconds within the second),
// zero when `now` lies before `start`, in one write to `w`.
trace::FormatResult write_elapsed(trace::Writer& w, std::int64_t start_seconds,
                                  std::uint32_t start_nanoseconds, std::int64_t now_seconds,
                                  std::uint32_t now_nanoseconds);

}  // namespace talvore::internal
