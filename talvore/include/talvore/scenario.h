// Scenarios and the groups that arrange them in a tree.
//
// A scenario program builds its tree bottom-up and hands the root to a TestContext. Nothing changes
// a group once it is made, and every operation here only reads, so a finished tree may be read from
// several threads at once. What a scenario's own `run` does is up to the scenario.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvore/result.h"

namespace talvore {

// One runnable scenario. Scenario programs implement it; the library has none of its own.
class Scenario {
 public:
  virtual ~Scenario() = default;

  // The scenario's own name (not its dotted path); valid while the scenario lives.
  virtual std::string_view name() const = 0;

  // Runs the scenario with the input given on the command line, if any. An absent input and an
  // empty one are different requests. A failure carries the scenario's own message.
  virtual Result<> run(std::optional<std::string> input) const = 0;

 protected:
  Scenario() = default;
  Scenario(const Scenario&) = default;
  Scenario(Scenario&&) = default;
  Scenario& operator=(const Scenario&) = default;
  Scenario& operator=(Scenario&&) = default;
};

// A named group of scenarios and subgroups.
class ScenarioGroup {
 public:
  virtual ~ScenarioGroup() = default;

  virtual std::string_view name() const = 0;

  // The subgroups and the group's own scenarios, in the order the group was given them.
  virtual const std::vector<std::unique_ptr<ScenarioGroup>>& groups() const = 0;
  virtual const std::vector<std::unique_ptr<Scenario>>& scenarios() const = 0;

  // Finds the scenario at a dotted path below this group, or returns nullptr. The result stays
  // valid while this group lives.
  virtual const Scenario* find_scenario(std::string_view name) const = 0;

 protected:
  ScenarioGroup() = default;
  ScenarioGroup(const ScenarioGroup&) = default;
  ScenarioGroup(ScenarioGroup&&) = default;
  ScenarioGroup& operator=(const ScenarioGroup&) = default;
  ScenarioGroup& operator=(ScenarioGroup&&) = default;
};

// The library's group: owns its name, its scenarios and its subgroups.
//
// No rule on names is enforced: they may be empty, hold ".", or repeat. Every entry of both lists
// must be non-null. `find_scenario` splits the name at its first "." and hands the rest to the
// first subgroup whose name equals the first piece; a name without a dot is looked up among the
// group's own scenarios only, the first equal one winning. The group never compares its own name.
class ScenarioGroupImpl final : public ScenarioGroup {
 public:
  ScenarioGroupImpl(std::string_view name, std::vector<std::unique_ptr<Scenario>> scenarios,
                    std::vector<std::unique_ptr<ScenarioGroup>> groups);

  ScenarioGroupImpl(const ScenarioGroupImpl&) = delete;
  ScenarioGroupImpl& operator=(const ScenarioGroupImpl&) = delete;
  ScenarioGroupImpl(ScenarioGroupImpl&&) noexcept = default;
  ScenarioGroupImpl& operator=(ScenarioGroupImpl&&) noexcept = default;

  // Destroys the name, then the scenarios in list order, then the subgroups in list order.
  ~ScenarioGroupImpl() override;

  std::string_view name() const override;
  const std::vector<std::unique_ptr<ScenarioGroup>>& groups() const override;
  const std::vector<std::unique_ptr<Scenario>>& scenarios() const override;
  const Scenario* find_scenario(std::string_view name) const override;

 private:
  std::string name_;
  std::vector<std::unique_ptr<Scenario>> scenarios_;
  std::vector<std::unique_ptr<ScenarioGroup>> groups_;
};

}  // namespace talvore
