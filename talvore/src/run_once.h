// A process-wide run-once flag whose failure stays.
//
// The first pass runs the action; passes that arrive meanwhile wait for it. Once it has returned,
// a pass costs one atomic load. If the action throws, the exception goes on to its caller and the
// flag stays failed: the waiting passes and every later one throw FatalError with
// `run_once_failed_message`, and the action never runs again. (std::call_once would run it again.)
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

namespace talvore::internal {

inline constexpr std::string_view run_once_failed_message =
    "Run-once action failed on an earlier pass; it is not run again";

class RunOnce {
 public:
  constexpr RunOnce() noexcept = default;
  RunOnce(const RunOnce&) = delete;
  RunOnce& operator=(const RunOnce&) = delete;
  ~RunOnce() = default;

  template <class F>
  void call_once(F&& action) {
    if (state_.load(std::memory_order_acquire) == done) [[likely]] {
      return;
    }
    auto run = [&action] { std::forward<F>(action)(); };
    call_slow([](void* erased) { (*static_cast<decltype(run)*>(erased))(); }, &run);
  }

 private:
  enum State : std::uint32_t { not_run, running, running_with_waiters, done, failed };

  void call_slow(void (*run)(void*), void* action);
  void finish(std::uint32_t outcome) noexcept;

  std::atomic<std::uint32_t> state_{not_run};
};

}  // namespace talvore::internal
