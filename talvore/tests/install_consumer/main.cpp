/*
 * Uses the library as an outside program would, through its package header: builds a small tree,
 * checks the listing, then runs the one scenario in it. The exit status is 0 only if both steps
 * give the expected result.
 */
#include <talvore/talvore.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class Hello final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "hello"; }
  talvore::Result<> run(std::optional<std::string> input) const override {
    // The trace layer comes with the package; with nothing installed the event writes nothing.
    trace::info("hello", "running", trace::field("input", input));
    // An absent input compares unequal to "ok", so it fails like a wrong one.
    if (input == "ok") {
      return {};
    }
    return tl::make_unexpected("not ok");
  }
};

}  // namespace

int main() {
  std::vector<std::unique_ptr<talvore::Scenario>> scenarios;
  scenarios.push_back(std::make_unique<Hello>());
  std::vector<std::unique_ptr<talvore::ScenarioGroup>> groups;
  // decltype(groups){} is a new empty vector of that type, so the group gets no subgroups and
  // groups itself is untouched.
  groups.push_back(std::make_unique<talvore::ScenarioGroupImpl>("greetings", std::move(scenarios),
                                                                decltype(groups){}));
  const talvore::TestContext context(std::make_unique<talvore::ScenarioGroupImpl>(
      "root", decltype(scenarios){}, std::move(groups)));
  const auto names = context.list_scenarios();
  // The root's name is not part of the listed name, so "root" doesn't appear.
  if (names.size() != 1 || names[0] != "greetings.hello") {
    return 1;
  }
  return context.run("greetings.hello", "ok").has_value() ? 0 : 1;
}
