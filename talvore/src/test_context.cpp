/*
 * Runs a scenario by its dotted name and lists the dotted names of a whole tree. Both start at the
 * root group, which the constructor takes ownership of. The walk begins with an empty prefix, so
 * the root's own name never becomes part of a listed name.
 */
#include "talvore/test_context.h"

#include <cassert>
#include <utility>

namespace talvore {
namespace {

// An empty left side adds no dot: "" and "a" give "a", while "a" and "b" give "a.b". An empty
// right side keeps it, so "a" and "" give "a.".
std::string join_name(std::string_view left, std::string_view right) {
  if (left.empty()) {
    return std::string(right);
  }
  std::string joined;
  joined.reserve(left.size() + 1 + right.size());
  joined.append(left).append(1, '.').append(right);
  return joined;
}

// Appends to `names` rather than returning a list per level, so that a deep tree costs one move
// per name instead of one per name and level.
void list_scenarios_recursive(const ScenarioGroup& group, const std::string& prefix,
                              std::vector<std::string>& names) {
  // Subgroups are listed before the group's own scenarios, at each level.
  for (const auto& subgroup : group.groups()) {
    list_scenarios_recursive(*subgroup, join_name(prefix, subgroup->name()), names);
  }
  for (const auto& scenario : group.scenarios()) {
    names.push_back(join_name(prefix, scenario->name()));
  }
}

}  // namespace

TestContext::TestContext(std::unique_ptr<ScenarioGroup> root_group)
    : root_group(std::move(root_group)) {
  // Needs this->, since the parameter of the same name has already been moved from.
  assert(this->root_group != nullptr);
}

Result<> TestContext::run(std::string_view name, std::optional<std::string> input) const {
  const Scenario* scenario = root_group->find_scenario(name);
  if (scenario == nullptr) {
    constexpr std::string_view kPrefix = "Scenario ";
    constexpr std::string_view kSuffix = " not found";
    std::string message;
    message.reserve(kPrefix.size() + name.size() + kSuffix.size());
    message.append(kPrefix).append(name).append(kSuffix);
    return tl::make_unexpected(std::move(message));
  }
  return scenario->run(std::move(input));
}

std::vector<std::string> TestContext::list_scenarios() const {
  std::vector<std::string> names;
  list_scenarios_recursive(*root_group, std::string(), names);
  return names;
}

}  // namespace talvore
