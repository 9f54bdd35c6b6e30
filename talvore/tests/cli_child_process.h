// Runs a test program in a child process with chosen standard streams and captures what it
// writes, so that behaviour on real descriptors can be compared byte for byte.
#pragma once

#include <string>
#include <vector>

namespace talvore::testing {

enum class StreamSetup {
  kPipe,     // captured
  kClosed,   // the descriptor is not open in the child
  kDevFull,  // every write fails with ENOSPC
};

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  StreamSetup out = StreamSetup::kPipe;
  StreamSetup err = StreamSetup::kPipe;
};

struct ChildResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
  std::string report;  // what the child wrote to descriptor 3
};

ChildResult run_child(const ChildOptions& options);

}  // namespace talvore::testing
