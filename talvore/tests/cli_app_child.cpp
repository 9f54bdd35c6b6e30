// A scenario program for the command-line tests.
//
//   cli_app_child TREE MODE [ARGUMENTS...]
//
// ARGUMENTS are one or more argument lists for run_cli_app, separated by "::". Each call's result
// goes to descriptor 3 as "ok", "error <message>" or "fatal <what>", one line per call, followed
// by whether trace output is installed at the end ("installed: yes" or "installed: no").
// TREE "large" has 100 groups "group_G" of 1000 scenarios "scenario_S" each, listed G by G.
// MODE: "calls" makes the calls in order; "threads" makes them all at once, one thread each;
// "preinstalled" installs a receiver of the program's own first; "uncaught" and
// "preinstalled_uncaught" let a fatal stop end the program.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "talvore/cli.h"
#include "talvore/fatal_error.h"
#include "test_scenarios.h"
#include "trace_probe.h"

namespace {

using talvore::fixtures::group;
using talvore::fixtures::groups;
using talvore::fixtures::scenario;
using talvore::fixtures::scenarios;

void report(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(3, text.data() + done, text.size() - done);
    if (n <= 0) {
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

// Fails unless trace output is installed by the time it runs.
class RequiresTraceOutput final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "requires_trace_output"; }
  talvore::Result<> run(std::optional<std::string>) const override {
    if (!talvore::fixtures::trace_output_installed()) {
      return tl::make_unexpected("ran before trace output was installed");
    }
    return {};
  }
};

// Interleaves the program's own output with a trace event.
class Chatty final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "chatty"; }
  talvore::Result<> run(std::optional<std::string>) const override {
    std::printf("printed first\n");
    talvore::fixtures::emit_info("chatty", "in between");
    std::cout << "printed last\n";
    std::cout.flush();
    return {};
  }
};

std::unique_ptr<talvore::ScenarioGroup> make_tree(std::string_view tree) {
  if (tree == "empty") {
    return group("root");
  }
  if (tree == "nested") {
    return group("outer_group", scenarios(scenario("outer_scenario")),
                 groups(group("inner_group", scenarios(scenario("inner_scenario")))));
  }
  if (tree == "empty_names") {
    return group("root", scenarios(scenario(""), scenario("example_scenario")),
                 groups(group("inner_group", scenarios(scenario("")))));
  }
  if (tree == "probe") {
    return group("root", scenarios(std::make_unique<RequiresTraceOutput>()));
  }
  if (tree == "chatty") {
    return group("root", scenarios(std::make_unique<Chatty>()));
  }
  if (tree == "large") {
    std::vector<std::unique_ptr<talvore::ScenarioGroup>> subgroups;
    subgroups.reserve(100);
    for (int g = 0; g < 100; ++g) {
      std::vector<std::unique_ptr<talvore::Scenario>> own;
      own.reserve(1000);
      for (int s = 0; s < 1000; ++s) {
        own.push_back(scenario("scenario_" + std::to_string(s)));
      }
      subgroups.push_back(group("group_" + std::to_string(g), std::move(own)));
    }
    return group("root", {}, std::move(subgroups));
  }
  return group("root", scenarios(scenario("example_scenario")));
}

std::string call(const std::vector<std::string>& arguments, const talvore::TestContext& context,
                 bool catch_fatal) {
  if (!catch_fatal) {
    const auto result = talvore::run_cli_app(arguments, context);
    return result ? "ok" : "error " + result.error();
  }
  try {
    const auto result = talvore::run_cli_app(arguments, context);
    return result ? "ok" : "error " + result.error();
  } catch (const talvore::FatalError& e) {
    return std::string("fatal ") + e.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return 2;
  }
  const std::string_view mode = argv[2];
  const talvore::TestContext context(make_tree(argv[1]));

  std::vector<std::vector<std::string>> calls(1);
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "::") == 0) {
      calls.emplace_back();
    } else {
      calls.back().emplace_back(argv[i]);
    }
  }

  const bool preinstalled = mode == "preinstalled" || mode == "preinstalled_uncaught";
  if (preinstalled && !talvore::fixtures::install_own_receiver()) {
    return 3;
  }
  const bool catch_fatal = mode != "uncaught" && mode != "preinstalled_uncaught";

  if (mode == "threads") {
    std::vector<std::string> results(calls.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = call(calls[i], context, catch_fatal); });
    }
    for (auto& t : threads) {
      t.join();
    }
    for (const auto& r : results) {
      report(r);
    }
  } else {
    for (const auto& arguments : calls) {
      report(call(arguments, context, catch_fatal));
    }
  }
  if (!preinstalled) {
    report(talvore::fixtures::trace_output_installed() ? "installed: yes" : "installed: no");
  }
  return 0;
}
