/*
 * Checks that RunOnce runs one action at most once and gives every later or waiting pass the
 * outcome of that run. After success, passes return and see what the action did; after a throw,
 * the first caller gets the action's own exception and the others a FatalError with a fixed
 * message. The threaded tests use latches and sleeps to make passes overlap.
 */
#include "run_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "talvore/fatal_error.h"

namespace {

using talvore::FatalError;
using talvore::internal::run_once_failed_message;
using talvore::internal::RunOnce;

TEST(RunOnce, RunsTheActionOnlyOnTheFirstPass) {
  RunOnce once;
  int runs = 0;
  once.call_once([&] { ++runs; });
  once.call_once([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(RunOnce, StaysFailedAfterTheActionThrows) {
  RunOnce once;
  int runs = 0;
  try {
    once.call_once([&] {
      ++runs;
      throw FatalError("first failure");
    });
    FAIL() << "the action's exception goes to its caller";
  } catch (const FatalError& error) {
    EXPECT_STREQ(error.what(), "first failure");
  }
  // Two passes, because the first could report the failure and still reset the flag; the second
  // shows that the failed state lasts.
  for (int pass = 0; pass < 2; ++pass) {
    try {
      once.call_once([&] { ++runs; });
      FAIL() << "a later pass stops as well";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.what(), run_once_failed_message);
    }
  }
  EXPECT_EQ(runs, 1);
}

// Passes that arrive while the action runs wait for it, and see all it did once they return.
TEST(RunOnce, MakesConcurrentPassesWaitForTheFirst) {
  constexpr int threads = 8;
  RunOnce once;
  std::atomic<int> runs{0};
  int effect = 0;  // written by the action without atomics: the flag must publish it
  std::latch start(threads);
  // Each thread writes only its own element, so the vector needs no lock. A pass that returned too
  // early would store 0 instead of 42.
  std::vector<int> seen(threads, -1);
  std::vector<std::thread> passes;
  passes.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    passes.emplace_back([&, t] {
      start.arrive_and_wait();
      once.call_once([&] {
        ++runs;
        // Keeps the action running while the other threads arrive; effect is set only afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        effect = 42;
      });
      seen[t] = effect;
    });
  }
  for (auto& pass : passes) {
    pass.join();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, std::vector<int>(threads, 42));
}

TEST(RunOnce, StopsTheWaitingPassesWhenTheActionFails) {
  constexpr int waiters = 4;
  RunOnce once;
  std::latch running(1);
  std::atomic<int> stopped{0};
  std::thread first([&] {
    EXPECT_THROW(once.call_once([&] {
      running.count_down();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      throw std::runtime_error("installation failed");
    }),
                 std::runtime_error);
  });
  // The waiters start only once the action is running, so none of them can become the first pass.
  running.wait();
  std::vector<std::thread> passes;
  passes.reserve(waiters);
  for (int t = 0; t < waiters; ++t) {
    passes.emplace_back([&] {
      try {
        once.call_once([] { ADD_FAILURE() << "a failed action is never run again"; });
      } catch (const FatalError& error) {
        // Another message leaves stopped below waiters and fails the final check.
        if (error.what() == run_once_failed_message) {
          ++stopped;
        }
      }
    });
  }
  first.join();
  for (auto& pass : passes) {
    pass.join();
  }
  EXPECT_EQ(stopped, waiters);
}

}  // namespace
