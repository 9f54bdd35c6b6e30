// Child process of the clock-stepping tests: keeps clocks made on request and answers each line of
// standard input with exactly one line, so the parent knows a command is done before it moves the
// system clock again.
//   new       makes a clock; answers its index
//   copy I    makes a copy of clock I; answers the copy's index
//   print I   answers format_time() of clock I
//   now       answers the system clock's reading in nanoseconds since the epoch
#include <chrono>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "monotonic_clock.h"

int main() {
  std::vector<MonotonicClock> clocks;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream command(line);
    std::string verb;
    std::size_t index = 0;
    command >> verb;
    if (verb == "new") {
      clocks.emplace_back();
      std::cout << clocks.size() - 1;
    } else if (verb == "copy" && command >> index && index < clocks.size()) {
      const MonotonicClock copy = clocks[index];
      clocks.push_back(copy);
      std::cout << clocks.size() - 1;
    } else if (verb == "print" && command >> index && index < clocks.size()) {
      std::cout << clocks[index].format_time();
    } else if (verb == "now") {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    } else {
      std::cout << "error: " << line;
    }
    std::cout << '\n' << std::flush;
  }
  return 0;
}
