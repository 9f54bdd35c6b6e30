/*
 * Turns a command line into one of three actions: print the help, print the scenario names, or run
 * one scenario. parse_cli_arguments only fills a CliArguments and run_cli_app then picks the
 * action, so the options may come in any order. Bad arguments come back as messages, while failed
 * printing and failed trace installation throw FatalError.
 */
#include "talvore/cli.h"

#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "cli_internal.h"
#include "monotonic_clock_internal.h"
#include "talvore/fatal_error.h"
#include "talvore/monotonic_clock.h"
#include "trace/json_formatter.h"
#include "trace/receiver.h"
#include "trace/stdio.h"

namespace talvore::internal {

Result<CliArguments> parse_cli_arguments(std::span<const std::string> raw_arguments) {
  CliArguments cli_arguments;
  // subspan(1) is undefined on an empty span; the defaults returned here end in the missing-name
  // error.
  if (raw_arguments.empty()) {
    return cli_arguments;
  }
  // The program name is never read as an option.
  const auto arguments = raw_arguments.subspan(1);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const std::string_view arg = *it;
    if (arg == "-n" || arg == "--name" || arg == "-i" || arg == "--input") {
      const bool is_name = arg == "-n" || arg == "--name";
      // Tested before the iterator moves on, so the value is never read past the end. "-n -l"
      // passes, with "-l" as the name.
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

// constinit sets the flag up at compile time, so code running during static initialization finds
// it ready.
constinit RunOnce TRACING_SUBSCRIBER_INIT;  // NOLINT(readability-identifier-naming)

// The clock is made here, so trace timestamps count from the first run that gets this far, not
// from program start.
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

namespace talvore {
namespace {

constexpr std::array<std::string_view, 5> kHelpLines = {
    "Test scenario runner\n",
    "'-n', '--name' - test scenario name\n",
    "'-i', '--input' - test scenario input\n",
    "'-l', '--list-scenarios' - list available scenarios\n",
    "'-h', '--help' - show help\n",
};

// A closed stream has already counted as written; any other failure ends the program.
void print_line(trace::StdStream stream, std::string_view line) {
  const auto written = trace::write_line(stream, line);
  if (!written) {
    const std::string_view name = stream == trace::StdStream::out ? "stdout" : "stderr";
    throw FatalError("failed printing to " + std::string(name) + ": " +
                     written.error().description());
  }
}

}  // namespace

Result<> run_cli_app(std::span<const std::string> raw_arguments, const TestContext& test_context) {
  auto cli_arguments = internal::parse_cli_arguments(raw_arguments);
  // Parsing covers the whole line first, so "-h -x" returns the unknown-argument message and
  // prints no help.
  if (!cli_arguments) {
    return tl::make_unexpected(std::move(cli_arguments.error()));
  }

  if (cli_arguments->help) {
    for (const auto line : kHelpLines) {
      print_line(trace::StdStream::err, line);
    }
    return {};
  }

  if (cli_arguments->list_scenarios) {
    auto scenario_names = test_context.list_scenarios();
    for (auto& name : scenario_names) {
      // With the newline appended first, name and line end go out in one call.
      name.push_back('\n');
      print_line(trace::StdStream::out, name);
      // Gives up the printed name's storage at once; clear() would normally keep it.
      std::string().swap(name);
    }
    return {};
  }

  auto& [name, input] = cli_arguments->scenario_arguments;
  if (!name) {
    return tl::make_unexpected("Test scenario name must be provided");
  }
  if (name->empty()) {
    return tl::make_unexpected("Test scenario name must not be empty");
  }

  // Reached only with a usable name, so help, listing and rejected command lines never install the
  // receiver. If installation throws, the scenario does not run, and later runs throw too.
  internal::TRACING_SUBSCRIBER_INIT.call_once(internal::init_tracing_subscriber);
  return test_context.run(*name, std::move(input));
}

}  // namespace talvore
