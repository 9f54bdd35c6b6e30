/*
 * Holds the slow path of RunOnce, where one atomic state decides which pass runs the action, which
 * ones sleep and which ones throw. call_slow claims the flag by moving it from not_run to running,
 * and finish publishes the outcome.
 */
#include "run_once.h"

#include <string>

#include "talvore/fatal_error.h"

namespace talvore::internal {

void RunOnce::finish(std::uint32_t outcome) noexcept {
  // The release pairs with the acquire loads, so a pass that sees done also sees what the action
  // wrote.
  if (state_.exchange(outcome, std::memory_order_release) == running_with_waiters) {
    state_.notify_all();
  }
}

void RunOnce::call_slow(void (*run)(void*), void* action) {
  std::uint32_t state = state_.load(std::memory_order_acquire);
  for (;;) {
    switch (state) {
      case done:
        return;
      case failed:
        throw FatalError(std::string(run_once_failed_message));
      case not_run:
        if (state_.compare_exchange_weak(state, running, std::memory_order_acquire)) {
          // An action that throws leaves the flag failed; its exception goes on unchanged.
          struct Outcome {
            RunOnce& once;
            std::uint32_t state = failed;
            ~Outcome() { once.finish(state); }
          } outcome{*this};
          run(action);
          outcome.state = done;
          return;
        }
        break;
      case running:
        // Announces a waiter, since finish notifies only from this state. A failed exchange
        // refreshes state, and the loop decides again.
        if (!state_.compare_exchange_weak(state, running_with_waiters, std::memory_order_acquire)) {
          break;
        }
        state = running_with_waiters;
        [[fallthrough]];
      default:
        state_.wait(running_with_waiters, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
        break;
    }
  }
}

}  // namespace talvore::internal
