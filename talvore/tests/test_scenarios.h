// Small scenario and tree builders shared by the tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "talvore/scenario.h"

namespace talvore::fixtures {

// Fails with "Missing input" without input, succeeds with "ok", fails with "Requested error"
// with "error" and with "Unknown value" otherwise; remembers the last input it was given.
class ExampleScenario final : public Scenario {
 public:
  explicit ExampleScenario(std::string name) : name_(std::move(name)) {}

  std::string_view name() const override { return name_; }

  Result<> run(std::optional<std::string> input) const override {
    ++runs;
    last_input = input;
    if (!input) {
      return tl::make_unexpected("Missing input");
    }
    if (*input == "ok") {
      return {};
    }
    if (*input == "error") {
      return tl::make_unexpected("Requested error");
    }
    return tl::make_unexpected("Unknown value");
  }

  mutable int runs = 0;
  mutable std::optional<std::string> last_input;

 private:
  std::string name_;
};

inline std::unique_ptr<Scenario> scenario(std::string name) {
  return std::make_unique<ExampleScenario>(std::move(name));
}

template <class... Ptrs>
std::vector<std::unique_ptr<Scenario>> scenarios(Ptrs... ptrs) {
  std::vector<std::unique_ptr<Scenario>> list;
  (list.push_back(std::move(ptrs)), ...);
  return list;
}

template <class... Ptrs>
std::vector<std::unique_ptr<ScenarioGroup>> groups(Ptrs... ptrs) {
  std::vector<std::unique_ptr<ScenarioGroup>> list;
  (list.push_back(std::move(ptrs)), ...);
  return list;
}

inline std::unique_ptr<ScenarioGroup> group(std::string_view name,
                                            std::vector<std::unique_ptr<Scenario>> own = {},
                                            std::vector<std::unique_ptr<ScenarioGroup>> sub = {}) {
  return std::make_unique<ScenarioGroupImpl>(name, std::move(own), std::move(sub));
}

// outer_group { outer_scenario, inner_group { inner_scenario } }
inline std::unique_ptr<ScenarioGroup> example_tree() {
  return group("outer_group", scenarios(scenario("outer_scenario")),
               groups(group("inner_group", scenarios(scenario("inner_scenario")))));
}

// root { A, G1 { G2 { C }, B }, G3 { D } }: names listed as G1.G2.C, G1.B, G3.D, A.
inline std::unique_ptr<ScenarioGroup> three_level_tree() {
  return group(
      "root", scenarios(scenario("A")),
      groups(group("G1", scenarios(scenario("B")), groups(group("G2", scenarios(scenario("C"))))),
             group("G3", scenarios(scenario("D")))));
}

}  // namespace talvore::fixtures
