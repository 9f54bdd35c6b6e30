// Runs a program in a real child process with chosen standard streams and collects what it
// writes, so that behaviour on real descriptors can be compared byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

enum class StreamSetup {
  pipe,       // captured
  closed,     // the descriptor is not open in the child
  dev_full,   // every write fails with ENOSPC
  read_only,  // open, but on /dev/null for reading: every write fails with EBADF
};

struct ChildOptions {
  StreamSetup out = StreamSetup::pipe;
  StreamSetup err = StreamSetup::pipe;
  // Reads standard output in pieces of `slow_piece` bytes with pauses, so that the child's writes
  // block. A writer of many short lines needs smaller pieces to be outpaced.
  bool slow_reader = false;
  std::size_t slow_piece = 4096;
  // Leaves O_NONBLOCK on the child's standard output pipe, as a parent sharing it may: a write
  // that would block fails with EAGAIN instead.
  bool nonblocking_out = false;
};

struct ChildOutput {
  std::string out;
  std::string err;
  std::string report;  // what the child wrote to descriptor 3
  int status = 0;      // as waitpid gives it

  bool exited_with(int code) const;
  bool killed_by(int signal) const;
};

// Runs argv[0] with `argv`; descriptor 3 of the child is a pipe read into `report`.
ChildOutput run_child(const std::vector<std::string>& argv, ChildOptions options = {});

// The "\n"-terminated lines of `text`, without their "\n"; a trailing piece is kept too.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace test_support
