// The context through which a scenario program hands its scenario tree to the library.
//
// Both operations only read the tree and take no lock, so one context may serve several threads at
// once provided its scenarios allow that.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvore/result.h"
#include "talvore/scenario.h"

namespace talvore {

class TestContext {
 public:
  // Takes the whole tree over. `root_group` must not be null. The root's own name never becomes
  // part of a dotted name.
  explicit TestContext(std::unique_ptr<ScenarioGroup> root_group);

  // Movable, not copyable. A moved-from context may only be destroyed or assigned to.
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;
  TestContext(TestContext&&) noexcept = default;
  TestContext& operator=(TestContext&&) noexcept = default;
  ~TestContext() = default;

  // Runs the scenario at the dotted `name` with `input`, returning its result unchanged, or fails
  // with "Scenario <name> not found".
  Result<> run(std::string_view name, std::optional<std::string> input) const;

  // Every scenario's dotted name, depth first: within each group its subgroups (in their order)
  // come before its own scenarios. Nothing is sorted or de-duplicated.
  std::vector<std::string> list_scenarios() const;

 private:
  std::unique_ptr<ScenarioGroup> root_group;
};

}  // namespace talvore
