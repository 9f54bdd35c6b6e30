// The command-line module's internals, shared with its tests. Nothing here is installed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "run_once.h"
#include "talvore/result.h"

namespace talvore::internal {

// What the command line says about the scenario to run. An absent value and an empty one differ.
struct ScenarioArguments {
  std::optional<std::string> name;
  std::optional<std::string> input;

  bool operator==(const ScenarioArguments&) const = default;
};

// The whole parsed command line. Any combination may come out of the parser; `run_cli_app`
// decides which one takes effect.
struct CliArguments {
  ScenarioArguments scenario_arguments;
  bool list_scenarios = false;
  bool help = false;

  bool operator==(const CliArguments&) const = default;
};

// Reads the options after the program name. A value is always the next element, taken as it is;
// the last occurrence of an option wins. Fails at the first bad element with one of
// "Failed to read name parameter", "Failed to read input parameter" or
// "Unknown argument provided: <element>".
Result<CliArguments> parse_cli_arguments(std::span<const std::string> raw_arguments);

// Installs the JSON trace output on standard output as the process-wide default receiver: every
// level, thread ids shown, stamped by a MonotonicClock made now. Throws FatalError
// "Setting default subscriber failed!: <the refusal's debug description>" when another receiver
// is installed already or is being installed.
void init_tracing_subscriber();

// Keeps trace installation to one per process; its only action is init_tracing_subscriber.
extern RunOnce TRACING_SUBSCRIBER_INIT;  // NOLINT(readability-identifier-naming)

}  // namespace talvore::internal
