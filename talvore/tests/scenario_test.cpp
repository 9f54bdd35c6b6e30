#include "talvore/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_scenarios.h"

namespace talvore {
namespace {

using fixtures::example_tree;
using fixtures::group;
using fixtures::groups;
using fixtures::scenario;
using fixtures::scenarios;

// The own name of the scenario that `find_scenario` returns, or "none". The fixtures that use it
// give every scenario a distinct name.
std::string found_name(const ScenarioGroup& root, std::string_view name) {
  const Scenario* found = root.find_scenario(name);
  return found == nullptr ? "none" : std::string(found->name());
}

TEST(ScenarioGroupImpl, KeepsNameAndListsInTheOrderGiven) {
  const auto root = example_tree();
  EXPECT_EQ(root->name(), "outer_group");
  ASSERT_EQ(root->groups().size(), 1U);
  EXPECT_EQ(root->groups()[0]->name(), "inner_group");
  ASSERT_EQ(root->groups()[0]->scenarios().size(), 1U);
  EXPECT_EQ(root->groups()[0]->scenarios()[0]->name(), "inner_scenario");
  EXPECT_TRUE(root->groups()[0]->groups().empty());
  ASSERT_EQ(root->scenarios().size(), 1U);
  EXPECT_EQ(root->scenarios()[0]->name(), "outer_scenario");

  const ScenarioGroupImpl reversed("g", scenarios(scenario("z"), scenario("a"), scenario("z")), {});
  std::vector<std::string_view> names;
  for (const auto& s : reversed.scenarios()) {
    names.push_back(s->name());
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"z", "a", "z"}));
}

TEST(ScenarioGroupImpl, FindsByDottedPathOnTheExampleTree) {
  const auto root = example_tree();
  const struct {
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {"inner_group.inner_scenario", "inner_scenario"},
      {"outer_scenario", "outer_scenario"},
      {"", "none"},
      {"invalid_group.invalid_scenario", "none"},
      {"inner_scenario", "none"},               // no dot: root's own scenarios only
      {"inner_group", "none"},                  // a group is never a result
      {"outer_group.outer_scenario", "none"},   // the root's own name is not on any path
      {"inner_group.", "none"},                 // asks inner_group for the empty name
      {".inner_scenario", "none"},              // asks for a root subgroup named ""
      {"inner_group..inner_scenario", "none"},  // inner_group has no subgroup named ""
      {"Outer_Scenario", "none"},               // case-sensitive
      {"INNER_GROUP.inner_scenario", "none"},
      {"outer_scenario ", "none"},  // nothing trimmed
      {"inner_group.inner_scenario.", "none"},
      {".", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("name: \"") + std::string(c.name) + "\"");
    EXPECT_EQ(found_name(*root, c.name), c.expected);
  }
}

TEST(ScenarioGroupImpl, EmptyNamesAreReachedOnlyThroughEmptyPieces) {
  // root { "" , "x.y", sub "" { s1, sub2 "" { s2 } }, inner_group { "", inner_scenario } }
  const auto root = group(
      "root", scenarios(scenario(""), scenario("inner_group.inner_scenario")),
      groups(group("", scenarios(scenario("s1")), groups(group("", scenarios(scenario("s2"))))),
             group("inner_group", scenarios(scenario(""), scenario("inner_scenario")))));
  const Scenario* empty_at_root = root->scenarios()[0].get();
  const Scenario* dotted_at_root = root->scenarios()[1].get();
  const Scenario* empty_in_inner = root->groups()[1]->scenarios()[0].get();
  const Scenario* inner = root->groups()[1]->scenarios()[1].get();

  EXPECT_EQ(root->find_scenario(""), empty_at_root);
  EXPECT_EQ(root->find_scenario("inner_group."), empty_in_inner);
  EXPECT_EQ(found_name(*root, ".s1"), "s1");
  EXPECT_EQ(found_name(*root, "..s2"), "s2");
  EXPECT_EQ(found_name(*root, "s1"), "none");
  // A scenario whose own name holds a dot is shadowed by the path through the subgroup.
  EXPECT_EQ(root->find_scenario("inner_group.inner_scenario"), inner);
  EXPECT_NE(root->find_scenario("inner_group.inner_scenario"), dotted_at_root);
  EXPECT_EQ(found_name(*root, "."), "none");  // "" subgroup asked for "", which it lacks
}

TEST(ScenarioGroupImpl, DottedScenarioNameIsNeverFoundWithoutItsSubgroup) {
  const auto root = group("root", scenarios(scenario("inner_group.inner_scenario")));
  EXPECT_EQ(root->find_scenario("inner_group.inner_scenario"), nullptr);
}

TEST(ScenarioGroupImpl, FirstMatchWinsAmongDuplicates) {
  const auto root = group(
      "root", scenarios(scenario("outer_scenario"), scenario("outer_scenario")),
      groups(group("inner_group"), group("inner_group", scenarios(scenario("inner_scenario")))));
  EXPECT_EQ(root->find_scenario("outer_scenario"), root->scenarios()[0].get());
  // Only the first "inner_group" is searched, and its miss is final.
  EXPECT_EQ(root->find_scenario("inner_group.inner_scenario"), nullptr);
}

TEST(ScenarioGroupImpl, EmptyGroupFindsNothing) {
  const ScenarioGroupImpl empty("", {}, {});
  EXPECT_EQ(empty.name(), "");
  EXPECT_TRUE(empty.groups().empty());
  EXPECT_TRUE(empty.scenarios().empty());
  for (std::string_view name : {"", ".", "a", "a.b", ".."}) {
    EXPECT_EQ(empty.find_scenario(name), nullptr) << name;
  }
}

// A group of another kind decides its own lookups: it records what it was asked and answers
// with its one scenario whatever the name.
class RecordingGroup final : public ScenarioGroup {
 public:
  RecordingGroup() : scenarios_(fixtures::scenarios(scenario("anything"))) {}
  std::string_view name() const override { return "foreign"; }
  const std::vector<std::unique_ptr<ScenarioGroup>>& groups() const override { return groups_; }
  const std::vector<std::unique_ptr<Scenario>>& scenarios() const override { return scenarios_; }
  const Scenario* find_scenario(std::string_view name) const override {
    asked.emplace_back(name);
    return answer ? scenarios_[0].get() : nullptr;
  }

  bool answer = true;
  mutable std::vector<std::string> asked;

 private:
  std::vector<std::unique_ptr<ScenarioGroup>> groups_;
  std::vector<std::unique_ptr<Scenario>> scenarios_;
};

TEST(ScenarioGroupImpl, ForeignSubgroupReceivesTheRestOfTheName) {
  auto foreign = std::make_unique<RecordingGroup>();
  RecordingGroup* seen = foreign.get();
  const auto root = group("root", {}, groups(std::move(foreign)));

  EXPECT_EQ(root->find_scenario("foreign.x.y."), seen->scenarios()[0].get());
  EXPECT_EQ(root->find_scenario("foreign."), seen->scenarios()[0].get());
  seen->answer = false;
  EXPECT_EQ(root->find_scenario("foreign.anything"), nullptr);
  EXPECT_EQ(root->find_scenario("foreign"), nullptr);  // no dot: never reaches the subgroup
  EXPECT_EQ(seen->asked, (std::vector<std::string>{"x.y.", "", "anything"}));
}

TEST(ScenarioGroupImpl, MovesKeepTheSameObjects) {
  ScenarioGroupImpl original("g", scenarios(scenario("s")), groups(group("sub")));
  const Scenario* s = original.scenarios()[0].get();
  ScenarioGroupImpl moved(std::move(original));
  EXPECT_EQ(moved.name(), "g");
  EXPECT_EQ(moved.find_scenario("s"), s);
  EXPECT_EQ(moved.groups()[0]->name(), "sub");
}

// Records its name into a shared log when destroyed.
class NoisyScenario final : public Scenario {
 public:
  NoisyScenario(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  NoisyScenario(const NoisyScenario&) = delete;
  NoisyScenario& operator=(const NoisyScenario&) = delete;
  NoisyScenario(NoisyScenario&&) = delete;
  NoisyScenario& operator=(NoisyScenario&&) = delete;
  ~NoisyScenario() override { log_.push_back(name_); }
  std::string_view name() const override { return name_; }
  Result<> run(std::optional<std::string>) const override { return {}; }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(ScenarioGroupImpl, DestroysScenariosThenSubgroupsInListOrder) {
  std::vector<std::string> log;
  auto noisy = [&log](const char* name) { return std::make_unique<NoisyScenario>(name, log); };
  {
    const auto root = group("root", scenarios(noisy("a"), noisy("b")),
                            groups(group("g1", scenarios(noisy("g1.a"), noisy("g1.b"))),
                                   group("g2", scenarios(noisy("g2.a")))));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "g1.a", "g1.b", "g2.a"}));
}

}  // namespace
}  // namespace talvore
