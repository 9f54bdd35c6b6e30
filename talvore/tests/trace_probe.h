// What the command-line tests need of the trace layer: whether a default receiver is installed,
// a receiver of the program's own, and one event.
#pragma once

#include <memory>
#include <string_view>

#include "trace/trace.h"

namespace talvore::fixtures {

inline bool trace_output_installed() { return trace::internal::global_default() != nullptr; }

// Installs a receiver that drops everything, as a program with its own trace output would.
inline bool install_own_receiver() {
  class Silent final : public trace::Receiver {
   public:
    void on_event(const trace::Event&) override {}
  };
  return trace::set_global_default(std::make_unique<Silent>()).has_value();
}

inline void emit_info(std::string_view target, std::string_view message) {
  trace::info(target, message);
}

}  // namespace talvore::fixtures
