// Trace installation through TRACING_SUBSCRIBER_INIT, each case in a fresh process.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace {

using test_support::split_lines;

// The program's path goes in front because run_child executes the first argument.
test_support::ChildOutput run_mode(std::vector<std::string> args) {
  args.insert(args.begin(), TRACE_INSTALL_CHILD_PATH);
  return test_support::run_child(args);
}

constexpr std::string_view refusal =
    "Setting default subscriber failed!: trace::SetDefaultError{\"a global default trace "
    "dispatcher has already been set\"}";
constexpr std::string_view stays_failed =
    "Run-once action failed on an earlier pass; it is not run again";

TEST(TraceInstallation, HappensOnceAndCountsFromTheFirstPass) {
  const auto child = run_mode({"twice"});
  ASSERT_TRUE(child.exited_with(0)) << child.err;
  EXPECT_EQ(child.err, "refused\n");
  const auto lines = split_lines(child.out);
  ASSERT_EQ(lines.size(), 2U) << child.out;
  std::vector<unsigned long long> stamps;
  // The events come from one thread, one after the other, so the line order is fixed.
  for (const auto& [line, message] : {std::pair{lines[0], "first"}, {lines[1], "second"}}) {
    // ordered_json keeps the keys as written; the plain json type sorts them, and the check below
    // could not see their order.
    const auto json = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
      keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"timestamp", "level", "fields", "target", "threadId"}));
    const std::string stamp = json["timestamp"];
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    stamps.push_back(std::stoull(stamp));
    EXPECT_EQ(json["fields"]["message"], message);
    // Both events are logged on the child's main thread, so they carry the same id.
    EXPECT_EQ(json["threadId"], "ThreadId(1)");
  }
  EXPECT_LT(stamps[0], 1'000'000U);
  // The child sleeps 20 ms between the events, which is 20'000 microseconds. If the first stamp is
  // 300, the second must be at least 20'300; a clock made by the second pass would start again
  // near zero.
  EXPECT_GE(stamps[1], stamps[0] + 20'000U) << "the second pass made no new clock";
}

TEST(TraceInstallation, StopsWhenTheProgramInstalledAReceiverFirstAndStaysStopped) {
  const auto child = run_mode({"installed-first"});
  ASSERT_TRUE(child.exited_with(0)) << child.err;
  EXPECT_EQ(child.out, "");
  // Three attempts give three lines: the real cause once, then the run-once message for each later
  // pass.
  EXPECT_EQ(child.err, std::string(refusal) + "\n" + std::string(stays_failed) + "\n" +
                           std::string(stays_failed) + "\n");
}

TEST(TraceInstallation, EndsTheProgramWithTheMessageWhenUncaught) {
  const auto child = run_mode({"installed-first-uncaught"});
  EXPECT_TRUE(child.killed_by(SIGABRT)) << child.status;
  // Searched for and not compared whole, since the runtime may print words of its own around the
  // message when it terminates.
  EXPECT_NE(child.err.find(refusal), std::string::npos) << child.err;
}

TEST(TraceInstallation, InstallsOnceForConcurrentFirstPasses) {
  constexpr int threads = 8;
  const auto child = run_mode({"concurrent", std::to_string(threads)});
  ASSERT_TRUE(child.exited_with(0)) << child.err;
  // Threads may log in any order, so only the distinct numbers count: eight of them mean that no
  // thread's event was lost. A line garbled by mixed output would make the parser throw.
  std::set<int> seen;
  for (const auto& line : split_lines(child.out)) {
    seen.insert(nlohmann::json::parse(line)["fields"]["thread"].get<int>());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads)) << child.out;
}

}  // namespace
