// The program that the trace installation tests run: each mode passes through
// TRACING_SUBSCRIBER_INIT in a fresh process.
#include <chrono>
#include <iostream>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_internal.h"
#include "talvore/fatal_error.h"
#include "trace/trace.h"

namespace {

using talvore::internal::init_tracing_subscriber;
using talvore::internal::TRACING_SUBSCRIBER_INIT;

// All modes share this one flag and action: the first call tries to install the receiver, and a
// call after a failed one throws without trying again.
void pass() { TRACING_SUBSCRIBER_INIT.call_once(init_tracing_subscriber); }

// Drops its events, so standard output stays empty when this receiver is the installed one.
class Quiet final : public trace::Receiver {
 public:
  void on_event(const trace::Event& /*event*/) override {}
};

int twice() {
  pass();
  trace::info("install", "first");
  // Separates the two time stamps by at least 20 ms, so that a clock restarted by the second pass
  // would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pass();
  trace::info("install", "second");
  // Still the receiver of the first pass: nothing else could be installed.
  std::cerr << (trace::set_global_default(std::make_unique<Quiet>()) ? "installed again\n"
                                                                     : "refused\n");
  return 0;
}

int installed_first() {
  if (!trace::set_global_default(std::make_unique<Quiet>())) {
    return 2;
  }
  // The first attempt prints the refusal of the installation, the other two the run-once message.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      pass();
      std::cerr << "passed\n";
    } catch (const talvore::FatalError& error) {
      std::cerr << error.what() << "\n";
    }
  }
  return 0;
}

int installed_first_uncaught() {
  if (!trace::set_global_default(std::make_unique<Quiet>())) {
    return 2;
  }
  // Nothing catches the FatalError, so it leaves main and std::terminate aborts the process.
  pass();
  return 0;
}

int concurrent(int threads) {
  std::latch start(threads);
  std::vector<std::thread> passes;
  passes.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // The latch releases the threads together to make them compete for the first pass. Each then
    // logs its own number, by which the parent tells them apart.
    passes.emplace_back([&start, t] {
      start.arrive_and_wait();
      pass();
      trace::info("install", trace::field("thread", t));
    });
  }
  for (auto& thread : passes) {
    thread.join();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "twice") return twice();
  if (mode == "installed-first") return installed_first();
  if (mode == "installed-first-uncaught") return installed_first_uncaught();
  if (mode == "concurrent") return concurrent(std::stoi(argv[2]));
  // An unknown or absent mode must not look like success to the parent, which checks for exit code
  // 0.
  return 64;
}
