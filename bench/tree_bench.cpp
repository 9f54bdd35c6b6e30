// Cost of listing and of lookup as the scenario tree grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "talvore/test_context.h"

namespace {

using Scenarios = std::vector<std::unique_ptr<talvore::Scenario>>;
using Groups = std::vector<std::unique_ptr<talvore::ScenarioGroup>>;

// Only the name matters here: the benchmarks list and find scenarios but never run them, so `run`
// just succeeds.
class NoOp final : public talvore::Scenario {
 public:
  explicit NoOp(std::string name) : name_(std::move(name)) {}
  // The view points into `name_`, so it is valid only while this object lives; the tree holds each
  // scenario by unique_ptr, which keeps its address fixed.
  std::string_view name() const override { return name_; }
  talvore::Result<> run(std::optional<std::string>) const override { return {}; }

 private:
  std::string name_;
};

// Groups of 100 scenarios under a root: a realistic shape for large suites.
std::unique_ptr<talvore::ScenarioGroup> wide_tree(std::int64_t scenario_count) {
  Groups groups;
  // Only the inner loop advances `made`, so the last group takes the remainder: 250 scenarios give
  // groups of 100, 100 and 50, and 0 gives a root without groups.
  for (std::int64_t made = 0, g = 0; made < scenario_count; ++g) {
    Scenarios scenarios;
    for (int i = 0; i < 100 && made < scenario_count; ++i, ++made) {
      scenarios.push_back(std::make_unique<NoOp>("scenario_" + std::to_string(i)));
    }
    groups.push_back(std::make_unique<talvore::ScenarioGroupImpl>("group_" + std::to_string(g),
                                                                  std::move(scenarios), Groups{}));
  }
  return std::make_unique<talvore::ScenarioGroupImpl>("root", Scenarios{}, std::move(groups));
}

void BM_ListScenarios(benchmark::State& state) {
  // Built before the timed loop, so the cost of making the tree stays out of the result.
  const talvore::TestContext context(wide_tree(state.range(0)));
  for (auto _ : state) {
    auto names = context.list_scenarios();
    benchmark::DoNotOptimize(names.data());
  }
  state.SetComplexityN(state.range(0));
  // An item is one listed scenario, not one call.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListScenarios)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oN);

// A chain of `depth` groups, the deepest holding the scenario.
void BM_FindScenarioAtDepth(benchmark::State& state) {
  const auto depth = state.range(0);
  Scenarios leaf;
  leaf.push_back(std::make_unique<NoOp>("target"));
  std::unique_ptr<talvore::ScenarioGroup> group = std::make_unique<talvore::ScenarioGroupImpl>(
      "level_" + std::to_string(depth), std::move(leaf), Groups{});
  std::string path = "level_" + std::to_string(depth) + ".target";
  // Built from the inside out, because a group takes its children when it is constructed. For
  // depth 3 the path grows from "level_3.target" to "level_1.level_2.level_3.target"; for depth 1
  // the loop does not run. The root's name is left out, since the lookup starts at the root.
  for (auto level = depth - 1; level >= 1; --level) {
    Groups children;
    children.push_back(std::move(group));
    group = std::make_unique<talvore::ScenarioGroupImpl>("level_" + std::to_string(level),
                                                         Scenarios{}, std::move(children));
    path.insert(0, "level_" + std::to_string(level) + ".");
  }
  Groups top;
  top.push_back(std::move(group));
  const talvore::ScenarioGroupImpl root("root", {}, std::move(top));

  // Read after the tree and path exist, so their allocations are not counted as lookup cost.
  const auto before = test_support::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(root.find_scenario(path));
  }
  state.counters["allocs_per_lookup"] =
      benchmark::Counter(static_cast<double>(test_support::allocation_count() - before) /
                         static_cast<double>(state.iterations()));
  state.SetComplexityN(depth);
}
BENCHMARK(BM_FindScenarioAtDepth)->RangeMultiplier(2)->Range(1, 32)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
