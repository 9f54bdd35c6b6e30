/*
 * Checks that a copied clock formats its time as one or more digits.
 */
#include "monotonic_clock.h"

#include <string>

int main() {
  const MonotonicClock clock;
  const MonotonicClock copy = clock;
  const std::string text = copy.format_time();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return 1;
  }
  return 0;
}
