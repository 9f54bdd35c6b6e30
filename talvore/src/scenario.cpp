#include "talvore/scenario.h"

#include <utility>

namespace talvore {

ScenarioGroupImpl::ScenarioGroupImpl(std::string_view name,
                                     std::vector<std::unique_ptr<Scenario>> scenarios,
                                     std::vector<std::unique_ptr<ScenarioGroup>> groups)
    : name_(name), scenarios_(std::move(scenarios)), groups_(std::move(groups)) {}

ScenarioGroupImpl::~ScenarioGroupImpl() {
  // Members would go in reverse declaration order; owners of a tree may observe the order, so it
  // is fixed here: name, then scenarios, then subgroups, each list front to back.
  std::string().swap(name_);
  for (auto& scenario : scenarios_) {
    scenario.reset();
  }
  for (auto& group : groups_) {
    group.reset();
  }
}

std::string_view ScenarioGroupImpl::name() const { return name_; }

const std::vector<std::unique_ptr<ScenarioGroup>>& ScenarioGroupImpl::groups() const {
  return groups_;
}

const std::vector<std::unique_ptr<Scenario>>& ScenarioGroupImpl::scenarios() const {
  return scenarios_;
}

const Scenario* ScenarioGroupImpl::find_scenario(std::string_view name) const {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) {
    for (const auto& scenario : scenarios_) {
      if (scenario->name() == name) {
        return scenario.get();
      }
    }
    return nullptr;
  }

  // Only the first subgroup of that name is asked, and its answer stands, even when it is none.
  const auto first = name.substr(0, dot);
  const auto rest = name.substr(dot + 1);
  for (const auto& group : groups_) {
    if (group->name() == first) {
      return group->find_scenario(rest);
    }
  }
  return nullptr;
}

}  // namespace talvore
