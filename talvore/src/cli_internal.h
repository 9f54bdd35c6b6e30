// The command-line module's internals, shared with its tests. Nothing here is installed.
#pragma once

#include <optional>
#include <span>
#include <string>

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

}  // namespace talvore::internal
