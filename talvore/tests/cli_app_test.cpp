// run_cli_app as a scenario program sees it: a real child process per case, its standard output,
// standard error and the results of its calls compared byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_process.h"
#include "run_once.h"

namespace talvore::fixtures {
namespace {

using test_support::ChildOptions;
using test_support::ChildOutput;
using test_support::run_child;
using test_support::StreamSetup;

// Compared byte for byte with the child's standard error, the last newline included, so a change
// to the help text has to be made here too.
constexpr const char* kHelp =
    "Test scenario runner\n"
    "'-n', '--name' - test scenario name\n"
    "'-i', '--input' - test scenario input\n"
    "'-l', '--list-scenarios' - list available scenarios\n"
    "'-h', '--help' - show help\n";

// One child run and the exact output it must give. The exit status has no field because
// expect_case demands 0 for each case: a failed call shows in the report, not in the status.
struct Case {
  // "example" is not a name make_tree checks for, so it falls through to the default tree: a root
  // whose one scenario is example_scenario.
  std::string tree;                // which tree the child builds (see cli_app_child.cpp)
  std::string mode;                // how it makes its calls
  // An empty list still makes one call, with no arguments at all, because the child starts out
  // with one empty argument list.
  std::vector<std::string> calls;  // argument lists, separated by "::"
  std::string out;
  std::string err;
  std::string report;  // one line per call, then whether trace output got installed
};

// Starts a new process each time, so installed trace output does not carry over between cases.
// Calls that are meant to share that state must go into one `calls` list.
ChildOutput run_case(const std::string& tree, const std::string& mode,
                     const std::vector<std::string>& calls, ChildOptions options = {}) {
  std::vector<std::string> argv = {TALVORE_CLI_APP_CHILD, tree, mode};
  argv.insert(argv.end(), calls.begin(), calls.end());
  return run_child(argv, options);
}

// Uses EXPECT checks throughout, so one bad case shows all its mismatches and the cases after it
// still run.
void expect_case(const Case& c) {
  std::string shown = c.tree + " " + c.mode;
  for (const auto& a : c.calls) {
    // The brackets keep empty arguments visible: the name "" shows as "[--name] []".
    shown += " [" + a + "]";
  }
  SCOPED_TRACE(shown);
  const auto result = run_case(c.tree, c.mode, c.calls);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.report, c.report);
}

// These are std::string so that "ok\n" + kNotInstalled concatenates; two plain literals could not
// be added. The child writes this line last, and leaves it out when it installed a receiver of its
// own.
const std::string kNotInstalled = "installed: no\n";
const std::string kInstalled = "installed: yes\n";

// Neither help nor a listing installs trace output, and an empty tree lists nothing yet succeeds.
// The nested tree shows the order and the naming: the subgroup's scenario comes before the root's
// own, and the root's name, outer_group, is absent.
TEST(RunCliApp, HelpAndListing) {
  const Case cases[] = {
      {"empty", "calls", {"exe_name", "--help"}, "", kHelp, "ok\n" + kNotInstalled},
      {"empty", "calls", {"exe_name", "--list-scenarios"}, "", "", "ok\n" + kNotInstalled},
      {"nested",
       "calls",
       {"exe_name", "-l"},
       "inner_group.inner_scenario\nouter_scenario\n",
       "",
       "ok\n" + kNotInstalled},
      {"example", "calls", {"exe_name", "-h"}, "", kHelp, "ok\n" + kNotInstalled},
      // Help wins over the listing, in either order; the listing wins over the name checks.
      {"example",
       "calls",
       {"exe_name", "--list-scenarios", "--help"},
       "",
       kHelp,
       "ok\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--help", "--list-scenarios"},
       "",
       kHelp,
       "ok\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "", "--list-scenarios"},
       "example_scenario\n",
       "",
       "ok\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--list-scenarios", "--name", "invalid_scenario"},
       "example_scenario\n",
       "",
       "ok\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--help", "--name", "example_scenario", "-i", "ok"},
       "",
       kHelp,
       "ok\n" + kNotInstalled},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// The whole command line is parsed before help or the listing takes effect. A bad element after
// --help therefore yields the error alone, with nothing on standard error.
TEST(RunCliApp, ParseFailuresComeFirst) {
  const Case cases[] = {
      {"example",
       "calls",
       {"exe_name", "--name"},
       "",
       "",
       "error Failed to read name parameter\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--help", "--invalid-arg"},
       "",
       "",
       "error Unknown argument provided: --invalid-arg\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "--help", "--name"},
       "",
       "",
       "error Failed to read name parameter\n" + kNotInstalled},
      {"example",
       "calls",
       {"exe_name", "-l", "--input"},
       "",
       "",
       "error Failed to read input parameter\n" + kNotInstalled},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// A missing name and an empty one give different messages, and both checks come before
// installation. The first element counts as the program name, so a lone "--help" is no option and
// ends as a missing name. The last --name wins, so "example_scenario" followed by "" is empty.
TEST(RunCliApp, NameChecksInstallNothing) {
  const std::string provided = "error Test scenario name must be provided\n" + kNotInstalled;
  const std::string empty = "error Test scenario name must not be empty\n" + kNotInstalled;
  const Case cases[] = {
      {"example", "calls", {"exe_name"}, "", "", provided},
      {"example", "calls", {}, "", "", provided},
      {"example", "calls", {"--help"}, "", "", provided},
      {"example", "calls", {"exe_name", "--input", "ok"}, "", "", provided},
      {"example", "calls", {"exe_name", "--name", ""}, "", "", empty},
      {"example", "calls", {"exe_name", "--name", "", "--input", "ok"}, "", "", empty},
      {"example", "calls", {"exe_name", "--name", "example_scenario", "--name", ""}, "", "", empty},
      // The root's scenario with the empty name is never reached: the check comes first.
      {"empty_names", "calls", {"exe_name", "--name", "", "--input", "ok"}, "", "", empty},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// An absent input ("Missing input") and an empty one ("Unknown value") must reach the scenario as
// different things. The name "inner_group." splits at its dot into "inner_group" and "", which
// finds the subgroup's scenario with the empty name. Trace output stays installed when the
// scenario itself fails.
TEST(RunCliApp, RunsTheNamedScenario) {
  const Case cases[] = {
      {"example",
       "calls",
       {"exe_name", "--name", "example_scenario", "--input", "ok"},
       "",
       "",
       "ok\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "example_scenario", "--input", "error"},
       "",
       "",
       "error Requested error\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "example_scenario"},
       "",
       "",
       "error Missing input\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "example_scenario", "--input", ""},
       "",
       "",
       "error Unknown value\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "-n", "", "-n", "example_scenario", "-i", "ok"},
       "",
       "",
       "ok\n" + kInstalled},
      {"empty_names",
       "calls",
       {"exe_name", "--name", "inner_group.", "--input", "ok"},
       "",
       "",
       "ok\n" + kInstalled},
      {"nested",
       "calls",
       {"exe_name", "-n", "inner_group.inner_scenario", "-i", "error"},
       "",
       "",
       "error Requested error\n" + kInstalled},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// Installation comes before the lookup, so an unknown name still leaves trace output installed.
// The name " " puts three spaces in a row into the message, one of them its own. "--help" right
// after --name is taken as the value, and "." asks for a subgroup named "", which this tree lacks.
TEST(RunCliApp, NotFoundStillInstallsTraceOutput) {
  const Case cases[] = {
      {"example",
       "calls",
       {"exe_name", "--name", "invalid_scenario"},
       "",
       "",
       "error Scenario invalid_scenario not found\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "invalid_scenario", "--input", "ok"},
       "",
       "",
       "error Scenario invalid_scenario not found\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", " "},
       "",
       "",
       "error Scenario   not found\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "--help"},
       "",
       "",
       "error Scenario --help not found\n" + kInstalled},
      {"example",
       "calls",
       {"exe_name", "--name", "."},
       "",
       "",
       "error Scenario . not found\n" + kInstalled},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// Needs several calls within one process: a second attempt to install would be refused and
// reported as "fatal", so a plain result from the later call shows that the flag held.
TEST(RunCliApp, InstallsTraceOutputOncePerProcess) {
  const Case cases[] = {
      // The second call finds the installation done and returns its own result.
      {"example",
       "calls",
       {"exe_name", "--name", "invalid_scenario", "::", "exe_name", "--name", "example_scenario",
        "--input", "ok"},
       "",
       "",
       "error Scenario invalid_scenario not found\nok\n" + kInstalled},
      // Calls that end before the name checks pass leave the flag untouched.
      {"example",
       "calls",
       {"exe_name", "--help", "::", "exe_name", "-l", "::", "exe_name", "--name", "",
        "::", "exe_name", "--name", "example_scenario", "-i", "ok"},
       "example_scenario\n",
       kHelp,
       "ok\nok\nerror Test scenario name must not be empty\nok\n" + kInstalled},
  };
  for (const auto& c : cases) {
    expect_case(c);
  }
}

// A thread that got past the flag while another was still installing would report "error ran
// before trace output was installed" instead of "ok".
TEST(RunCliApp, ConcurrentCallsWaitForOneInstallation) {
  // Each thread's scenario fails unless trace output is installed when it runs.
  std::vector<std::string> calls;
  for (int i = 0; i < 8; ++i) {
    calls.insert(calls.end(), {"exe_name", "--name", "requires_trace_output", "::"});
  }
  // Drops the last separator. Left in, it would open a ninth, empty argument list, and the report
  // would gain a line about the missing name.
  calls.pop_back();
  std::string report;
  for (int i = 0; i < 8; ++i) {
    report += "ok\n";
  }
  // Thread timing differs from run to run, so the race is tried in 20 separate processes.
  for (int round = 0; round < 20; ++round) {
    expect_case({"probe", "threads", calls, "", "", report + kInstalled});
  }
}

// Help and the listing still work, as they do not install anything. The order of the two runs
// matters: the first is refused by the trace layer, while the second meets the failed flag and
// gets that message instead, before its unknown name is even looked up.
TEST(RunCliApp, ReceiverInstalledByTheProgramStopsEveryRun) {
  const auto result =
      run_case("example", "preinstalled",
               {"exe_name", "--help", "::", "exe_name", "-n", "example_scenario", "-i", "ok",
                "::", "exe_name", "-n", "invalid_scenario", "::", "exe_name", "-l"});
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_EQ(result.out, "example_scenario\n");
  EXPECT_EQ(result.err, kHelp);
  const std::string refused =
      "fatal Setting default subscriber failed!: trace::SetDefaultError{\"a global default trace "
      "dispatcher has already been set\"}\n";
  // There is no "installed" line at the end, because the child skips it when it installed its own
  // receiver.
  EXPECT_EQ(result.report, "ok\n" + refused + "fatal " +
                               std::string(internal::run_once_failed_message) + "\nok\n");
}

TEST(RunCliApp, UncaughtFatalStopEndsTheProgramWithItsMessage) {
  const auto result =
      run_case("example", "preinstalled_uncaught", {"exe_name", "-n", "example_scenario"});
  // An exception that leaves main ends in std::terminate, which aborts by default, hence the
  // signal instead of an exit status.
  EXPECT_TRUE(result.killed_by(SIGABRT));
  // Searched for rather than compared whole, since the C++ runtime puts its own words around the
  // message.
  EXPECT_NE(result.err.find("Setting default subscriber failed!: "), std::string::npos)
      << result.err;
  // The exception passes through before the call's result can be written, so the report stays
  // empty.
  EXPECT_EQ(result.report, "");
}

// A closed stream counts as success, unlike the failing writes of the next test: the calls report
// "ok" although nobody receives the text.
TEST(RunCliApp, ClosedStreamsDropLinesSilently) {
  const auto listing =
      run_case("nested", "calls", {"exe_name", "-l"}, {.out = StreamSetup::closed});
  EXPECT_TRUE(listing.exited_with(0));
  EXPECT_EQ(listing.err, "");
  EXPECT_EQ(listing.report, "ok\n" + kNotInstalled);

  const auto help =
      run_case("empty", "calls", {"exe_name", "--help"}, {.err = StreamSetup::closed});
  EXPECT_TRUE(help.exited_with(0));
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.report, "ok\n" + kNotInstalled);
}

TEST(RunCliApp, FailedWritesAreFatal) {
  struct Failing {
    StreamSetup setup;
    std::string error;
  };
  const Failing cases[] = {
      {StreamSetup::dev_full, "No space left on device (os error 28)"},
      // Open, only not for writing: not to be taken for a closed stream.
      {StreamSetup::read_only, "Bad file descriptor (os error 9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto listing = run_case("nested", "calls", {"exe_name", "-l"}, {.out = c.setup});
    // The exit status is still 0 because the child catches the FatalError and turns it into a
    // "fatal" report line.
    EXPECT_TRUE(listing.exited_with(0)) << listing.err;
    EXPECT_EQ(listing.report, "fatal failed printing to stdout: " + c.error + "\n" + kNotInstalled);

    const auto help = run_case("empty", "calls", {"exe_name", "--help"}, {.err = c.setup});
    EXPECT_TRUE(help.exited_with(0));
    EXPECT_EQ(help.out, "");
    EXPECT_EQ(help.report, "fatal failed printing to stderr: " + c.error + "\n" + kNotInstalled);

    // Nothing to write, nothing to fail.
    const auto empty = run_case("empty", "calls", {"exe_name", "-l"}, {.out = c.setup});
    EXPECT_EQ(empty.report, "ok\n" + kNotInstalled);

    // Done with the listing only: standard output is the broken stream here, which leaves standard
    // error free to carry the final message.
    const auto uncaught = run_case("nested", "uncaught", {"exe_name", "-l"}, {.out = c.setup});
    EXPECT_TRUE(uncaught.killed_by(SIGABRT));
    EXPECT_NE(uncaught.err.find("failed printing to stdout: " + c.error), std::string::npos)
        << uncaught.err;
  }
}

TEST(RunCliApp, WaitsOnANonBlockingStdoutUntilTheWholeListingIsOut) {
  // A line per write outpaces a reader of 512-byte pieces: the pipe fills, and the writes that
  // would block have to wait for the reader.
  const auto listing = run_case("large", "calls", {"exe_name", "-l"},
                                {.slow_reader = true, .slow_piece = 512, .nonblocking_out = true});
  EXPECT_TRUE(listing.exited_with(0)) << listing.err;
  EXPECT_EQ(listing.err, "");
  EXPECT_EQ(listing.report, "ok\n" + kNotInstalled);
  // Rebuilt in listing order, group by group. The 100,000 lines average 21.79 bytes, 2,179,000 in
  // all, so the reader needs at least 4,256 pieces of 512 bytes.
  std::string expected;
  for (int g = 0; g < 100; ++g) {
    for (int s = 0; s < 1000; ++s) {
      expected.append("group_" + std::to_string(g) + ".scenario_" + std::to_string(s) + "\n");
    }
  }
  EXPECT_TRUE(listing.out == expected)  // not printed: two megabytes
      << listing.out.size() << " bytes instead of " << expected.size();
}

// When standard output is a pipe or a file, printf text waits in the stdio buffer, and a trace
// line written past that buffer would overtake it.
TEST(RunCliApp, ScenarioOutputAndTraceLinesKeepProgramOrder) {
  const auto result = run_case("chatty", "calls", {"exe_name", "-n", "chatty"});
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_EQ(result.report, "ok\n" + kInstalled);
  // printf, a trace event, std::cout: three lines in that order.
  const auto first = result.out.find('\n');
  // Without any newline `first` is npos, and npos + 1 wraps to 0; this search then fails too, and
  // the ASSERT below stops the test before the positions are used.
  const auto second = result.out.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(0, first + 1), "printed first\n");
  // The length takes in the closing newline: "printed first" puts `first` at 13, so with `second`
  // at 50 the line is the 37 characters from 14 to 50.
  const auto line = result.out.substr(first + 1, second - first);
  // rfind from position 0 can match only at the start, which makes it a prefix test. The
  // timestamp's value differs per run and is left unchecked.
  EXPECT_EQ(line.rfind("{\"timestamp\":\"", 0), 0U) << line;
  EXPECT_NE(line.find(R"("level":"INFO","fields":{"message":"in between"},"target":"chatty")"),
            std::string::npos)
      << line;
  // Comparing the whole rest also proves that nothing follows the last line.
  EXPECT_EQ(result.out.substr(second + 1), "printed last\n");
}

}  // namespace
}  // namespace talvore::fixtures
