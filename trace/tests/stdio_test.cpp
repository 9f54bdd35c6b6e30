/*
 * Checks that a write error's text is the system's message plus its number, and that 0 gives a
 * fixed sentence.
 */
#include "trace/stdio.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(WriteError, DescribesTheSystemErrorOrAWriteThatTookNothing) {
  EXPECT_EQ(trace::WriteError(ENOSPC).description(), "No space left on device (os error 28)");
  EXPECT_EQ(trace::WriteError(EPIPE).description(), "Broken pipe (os error 32)");
  EXPECT_EQ(trace::WriteError(0).description(), "failed to write whole buffer");
}

}  // namespace
