/*
 * Checks that TestContext turns a tree of groups into dotted scenario names and that such a name,
 * given back to run, reaches its scenario. Listing walks the tree depth first, and the root's own
 * name is not part of a path. Running looks the name up, passes the input on and returns the
 * scenario's result, or an error that quotes the name. The trees come from the shared fixtures,
 * whose ExampleScenario records its runs and last input.
 */
#include "talvore/test_context.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_scenarios.h"

namespace talvore {
namespace {

using fixtures::example_tree;
using fixtures::ExampleScenario;
using fixtures::group;
using fixtures::groups;
using fixtures::scenario;
using fixtures::scenarios;
using Names = std::vector<std::string>;

TEST(TestContextList, WalksSubgroupsBeforeOwnScenariosAtEveryLevel) {
  EXPECT_EQ(TestContext(example_tree()).list_scenarios(),
            (Names{"inner_group.inner_scenario", "outer_scenario"}));

  // G1 comes first and lists its subgroup G2 before its own B, then G3 follows, and the root's own
  // A comes last.
  EXPECT_EQ(TestContext(fixtures::three_level_tree()).list_scenarios(),
            (Names{"G1.G2.C", "G1.B", "G3.D", "A"}));
}

TEST(TestContextList, KeepsOrderAndDuplicatesAsStored) {
  TestContext reversed(group("root", scenarios(scenario("z"), scenario("m"), scenario("a"))));
  EXPECT_EQ(reversed.list_scenarios(), (Names{"z", "m", "a"}));

  // Groups of the same name are not merged: each "g" is walked by itself, so g.x is listed twice.
  TestContext duplicates(group("root", scenarios(scenario("s"), scenario("s")),
                               groups(group("g", scenarios(scenario("x"))),
                                      group("g", scenarios(scenario("y"), scenario("x"))))));
  EXPECT_EQ(duplicates.list_scenarios(), (Names{"g.x", "g.y", "g.x", "s", "s"}));
}

TEST(TestContextList, EmptyTreeListsNothing) {
  EXPECT_TRUE(TestContext(group("root")).list_scenarios().empty());
  EXPECT_TRUE(
      TestContext(group("root", {}, groups(group("a"), group("b")))).list_scenarios().empty());
}

TEST(TestContextList, JoinsEmptyAndDottedNamesVerbatim) {
  // Only an empty prefix skips the dot; an empty name after a prefix keeps it.
  TestContext context(group(
      "root", scenarios(scenario("")),
      groups(group("inner_group", scenarios(scenario(""), scenario("X.Y"))),
             group("", scenarios(scenario("bare")), groups(group("", scenarios(scenario("deep"))))),
             group("a", {}, groups(group("", scenarios(scenario("b"))))))));
  // The nested groups named "" at the root leave the prefix empty, so "deep" and "bare" get no
  // dot. Below "a" the empty group turns the prefix into "a.", and adding b gives "a..b". The
  // final "" is the root's own scenario.
  EXPECT_EQ(context.list_scenarios(),
            (Names{"inner_group.", "inner_group.X.Y", "deep", "bare", "a..b", ""}));
}

// Every scenario below `group`, depth first.
void collect(const ScenarioGroup& group, std::vector<const ExampleScenario*>& out) {
  for (const auto& sub : group.groups()) {
    collect(*sub, out);
  }
  for (const auto& s : group.scenarios()) {
    // The pointers are borrowed from the tree. The cast gives null for another kind of scenario,
    // so the tree must hold only ExampleScenario objects.
    out.push_back(dynamic_cast<const ExampleScenario*>(s.get()));
  }
}

TEST(TestContextList, EveryListedNameRunsItsScenario) {
  auto root = fixtures::three_level_tree();
  std::vector<const ExampleScenario*> all;
  // Must come before the move, which leaves root null. The scenarios stay at their addresses, so
  // the pointers remain usable while context owns the tree.
  collect(*root, all);
  TestContext context(std::move(root));
  for (const auto& name : context.list_scenarios()) {
    EXPECT_TRUE(context.run(name, "ok").has_value()) << name;
  }
  // A lookup that reached the wrong scenario would leave one unrun and another run twice.
  for (const auto* scenario : all) {
    EXPECT_EQ(scenario->runs, 1) << scenario->name();
  }
}

TEST(TestContextRun, ReturnsTheScenarioResultUnchanged) {
  auto inner = std::make_unique<ExampleScenario>("inner_scenario");
  // Taken before ownership passes into the tree, so that the test can still read what the scenario
  // recorded.
  const ExampleScenario* seen = inner.get();
  TestContext context(group("outer_group", scenarios(scenario("outer_scenario")),
                            groups(group("inner_group", scenarios(std::move(inner))))));

  auto result = context.run("inner_group.inner_scenario", std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Missing input");
  // A missing input arrives as nullopt and not as an empty string, which is a value of its own and
  // gives "Unknown value" below.
  EXPECT_EQ(seen->last_input, std::nullopt);

  EXPECT_TRUE(context.run("inner_group.inner_scenario", "ok").has_value());
  EXPECT_EQ(context.run("inner_group.inner_scenario", "error").error(), "Requested error");
  EXPECT_EQ(context.run("inner_group.inner_scenario", "").error(), "Unknown value");
  EXPECT_EQ(seen->last_input, std::optional<std::string>(""));
  // One run each for the missing, "ok", "error" and empty inputs.
  EXPECT_EQ(seen->runs, 4);
}

TEST(TestContextRun, NotFoundMessageCarriesTheNameAsAsked) {
  TestContext context(example_tree());
  const struct {
    std::string_view name;
    std::string_view message;
  } cases[] = {
      {"some_scenario", "Scenario some_scenario not found"},
      {"inner_group", "Scenario inner_group not found"},
      {"inner_group.missing", "Scenario inner_group.missing not found"},
      {"outer_group.outer_scenario", "Scenario outer_group.outer_scenario not found"},
      {"", "Scenario  not found"},
      {" ", "Scenario   not found"},
      {"a\"b\n", "Scenario a\"b\n not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The same error is expected with and without input, since no scenario is there to judge it.
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(), std::optional<std::string>("ok")}) {
      const auto result = context.run(c.name, input);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

TEST(TestContext, IsMovable) {
  TestContext first(example_tree());
  TestContext second(std::move(first));
  EXPECT_EQ(second.list_scenarios().size(), 2U);
  TestContext third(group("root"));
  // The assignment replaces the empty tree, which the successful run below proves.
  third = std::move(second);
  EXPECT_TRUE(third.run("outer_scenario", "ok").has_value());
}

}  // namespace
}  // namespace talvore
