// The library's fatal stop: thrown where the program cannot go on, and never caught by the
// library. Left uncaught, it ends the program with its message on standard error.
#pragma once

#include <stdexcept>

namespace talvore {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace talvore
