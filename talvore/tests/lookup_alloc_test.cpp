// Lookup works on views of the name: finding and running a scenario allocates nothing. The names
// are longer than any short-string buffer, so a copy of a piece would show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "alloc_counter.h"
#include "talvore/test_context.h"
#include "test_scenarios.h"

namespace talvore {
namespace {

// Succeeds without touching the heap.
class Quiet final : public Scenario {
 public:
  std::string_view name() const override { return "the_scenario_at_depth_two"; }
  Result<> run(std::optional<std::string>) const override { return {}; }
};

TEST(Lookup, AllocatesNothing) {
  using fixtures::group;
  using fixtures::groups;
  using fixtures::scenario;
  using fixtures::scenarios;
  auto root =
      group("root", scenarios(scenario("A")),
            groups(group(
                "first_level_group_name", scenarios(scenario("B")),
                groups(group("second_level_group_name", scenarios(std::make_unique<Quiet>()))))));
  const ScenarioGroup& tree = *root;
  const TestContext context(std::move(root));

  for (const std::string_view name :
       {"first_level_group_name.second_level_group_name.the_scenario_at_depth_two",
        "first_level_group_name.B", "A",
        "first_level_group_name.second_level_group_name.a_scenario_that_is_missing",
        "first_level_group_name.a_group_that_is_missing.the_scenario_at_depth_two", "", ".",
        "first_level_group_name..", "a_scenario_that_is_missing"}) {
    const std::uint64_t before = test_support::allocation_count();
    const Scenario* found = tree.find_scenario(name);
    EXPECT_EQ(test_support::allocation_count(), before) << name;
    static_cast<void>(found);
  }

  const std::uint64_t before = test_support::allocation_count();
  const auto result = context.run(
      "first_level_group_name.second_level_group_name.the_scenario_at_depth_two", std::nullopt);
  EXPECT_EQ(test_support::allocation_count(), before);
  EXPECT_TRUE(result.has_value());
}

}  // namespace
}  // namespace talvore
