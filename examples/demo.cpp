// A small scenario program, and the shortest tour of the library.
//
//   demo --list-scenarios
//   demo --name accounts.login --input guest
//   demo --name accounts.login --input intruder      (fails with the scenario's own message)
//
// Scenarios implement talvore::Scenario, groups arrange them in a tree, and run_cli_app does the
// rest. Trace events emitted while a scenario runs appear on standard output as JSON lines.
#include <talvore/talvore.h>
#include <trace/trace.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Scenarios = std::vector<std::unique_ptr<talvore::Scenario>>;
using Groups = std::vector<std::unique_ptr<talvore::ScenarioGroup>>;

// Logs a user in; the input is the user name.
class Login final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "login"; }

  talvore::Result<> run(std::optional<std::string> input) const override {
    if (!input) {
      return tl::make_unexpected("login needs a user name as its input");
    }
    const auto run_span = trace::info_span("run");
    const auto entered_run = run_span.enter();
    for (std::int64_t attempt = 1; attempt <= 2; ++attempt) {
      const auto login = trace::debug_span("login", trace::field("user", *input),
                                           trace::field("attempt", attempt));
      const auto entered = login.enter();
      trace::debug("login_scenario", "checking credentials", trace::field("step", 1));
      if (*input == "intruder") {
        trace::warn("login_scenario", "access denied", trace::field("user", *input));
        return tl::make_unexpected("access denied for " + *input);
      }
      if (attempt == 1) {
        trace::info("login_scenario", "first attempt timed out, retrying");
        continue;
      }
      trace::info("login_scenario", "logged in");
    }
    return {};
  }
};

// Reports how much of a quota is used; the input is the number of bytes used.
class Quota final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "quota"; }

  talvore::Result<> run(std::optional<std::string> input) const override {
    const std::string text = input.value_or("0");
    std::uint64_t used = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), used);
    if (error != std::errc() || end != text.data() + text.size()) {
      return tl::make_unexpected("quota expects a whole number of bytes, got \"" + text + "\"");
    }
    constexpr std::uint64_t kLimit = 1U << 20;
    const double share = static_cast<double>(used) / static_cast<double>(kLimit);
    trace::info("quota_scenario", "quota checked", trace::field("used", used),
                trace::field("share", share), trace::field("over", used > kLimit));
    return {};
  }
};

// Always succeeds; shows a scenario two levels down.
class Audit final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "audit"; }

  talvore::Result<> run(std::optional<std::string>) const override {
    trace::trace("audit_scenario", "nothing to report");
    return {};
  }
};

talvore::TestContext make_context() {
  Scenarios admin_scenarios;
  admin_scenarios.push_back(std::make_unique<Audit>());
  Groups account_groups;
  account_groups.push_back(
      std::make_unique<talvore::ScenarioGroupImpl>("admin", std::move(admin_scenarios), Groups{}));

  Scenarios account_scenarios;
  account_scenarios.push_back(std::make_unique<Login>());
  account_scenarios.push_back(std::make_unique<Quota>());
  Groups root_groups;
  root_groups.push_back(std::make_unique<talvore::ScenarioGroupImpl>(
      "accounts", std::move(account_scenarios), std::move(account_groups)));

  return talvore::TestContext(
      std::make_unique<talvore::ScenarioGroupImpl>("demo", Scenarios{}, std::move(root_groups)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const talvore::TestContext context = make_context();
  const auto result = talvore::run_cli_app(arguments, context);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
