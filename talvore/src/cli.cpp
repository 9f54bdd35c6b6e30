#include <string_view>
#include <utility>

#include "cli_internal.h"
#include "monotonic_clock_internal.h"
#include "talvore/fatal_error.h"
#include "talvore/monotonic_clock.h"
#include "trace/json_formatter.h"
#include "trace/receiver.h"

namespace talvore::internal {

Result<CliArguments> parse_cli_arguments(std::span<const std::string> raw_arguments) {
  CliArguments cli_arguments;
  if (raw_arguments.empty()) {
    return cli_arguments;
  }
  // The program name is never read as an option.
  const auto arguments = raw_arguments.subspan(1);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const std::string_view arg = *it;
    if (arg == "-n" || arg == "--name" || arg == "-i" || arg == "--input") {
      const bool is_name = arg == "-n" || arg == "--name";
      if (std::next(it) == arguments.end()) {
        return tl::make_unexpected(is_name ? "Failed to read name parameter"
                                           : "Failed to read input parameter");
      }
      ++it;
      auto& target =
          is_name ? cli_arguments.scenario_arguments.name : cli_arguments.scenario_arguments.input;
      target = *it;
    } else if (arg == "-l" || arg == "--list-scenarios") {
      cli_arguments.list_scenarios = true;
    } else if (arg == "-h" || arg == "--help") {
      cli_arguments.help = true;
    } else {
      std::string message = "Unknown argument provided: ";
      message.append(arg);
      return tl::make_unexpected(std::move(message));
    }
  }
  return cli_arguments;
}

constinit RunOnce TRACING_SUBSCRIBER_INIT;  // NOLINT(readability-identifier-naming)

void init_tracing_subscriber() {
  auto receiver = trace::JsonFormatterBuilder()
                      .with_max_level(trace::Level::trace)
                      .with_thread_ids(true)
                      .with_timer(MonotonicClock(MonotonicClockKey()))
                      .build();
  const auto installed = trace::set_global_default(std::move(receiver));
  if (!installed) {
    throw FatalError("Setting default subscriber failed!: " +
                     installed.error().debug_description());
  }
}

}  // namespace talvore::internal
