#include "monotonic_clock.h"

#include <string>

// This project sets no C++ standard: the package's target must bring its own.
static_assert(__cplusplus >= 202002L, "mirevan::mirevan does not require C++20");

int main() {
  const MonotonicClock clock;
  const MonotonicClock copy = clock;
  const std::string text = copy.format_time();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return 1;
  }
  return 0;
}
