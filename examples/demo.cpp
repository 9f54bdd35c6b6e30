// A small scenario program: lists its scenarios, then runs one with an input.
#include <talvore/talvore.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class Greet final : public talvore::Scenario {
 public:
  std::string_view name() const override { return "greet"; }
  talvore::Result<> run(std::optional<std::string> input) const override {
    if (!input) {
      return tl::make_unexpected("greet needs an input: the name to greet");
    }
    std::printf("hello, %s\n", input->c_str());
    return {};
  }
};

}  // namespace

int main() {
  std::vector<std::unique_ptr<talvore::Scenario>> scenarios;
  scenarios.push_back(std::make_unique<Greet>());
  std::vector<std::unique_ptr<talvore::ScenarioGroup>> groups;
  groups.push_back(std::make_unique<talvore::ScenarioGroupImpl>("greetings", std::move(scenarios),
                                                                decltype(groups){}));
  const talvore::TestContext context(std::make_unique<talvore::ScenarioGroupImpl>(
      "demo", decltype(scenarios){}, std::move(groups)));
  for (const auto& name : context.list_scenarios()) {
    std::printf("%s\n", name.c_str());
  }
  const auto result = context.run("greetings.greet", "world");
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
