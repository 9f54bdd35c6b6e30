/*
 * Checks the argument parser directly, without a child process. A table pairs argument lists with
 * either the full record they should produce or the exact failure message, and one loop tells the
 * two apart by which alternative the variant holds. Comparing whole records means that an option
 * which also changes an unrelated field is caught. A second test feeds in a very long list and a
 * very long value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli_internal.h"

namespace talvore::internal {
namespace {

using Args = std::vector<std::string>;
using Expected = std::variant<CliArguments, std::string>;  // record, or failure message

// Takes the switches last and off by default, so most rows state only the name and input they
// expect.
CliArguments record(std::optional<std::string> name, std::optional<std::string> input,
                    bool list = false, bool help = false) {
  return CliArguments{ScenarioArguments{std::move(name), std::move(input)}, list, help};
}

// Keeps an absent value apart from an empty one in failure output: name=absent against name="". A
// record with only the name x reads name="x" input=absent list=0 help=0.
std::string describe(const CliArguments& a) {
  auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "absent"; };
  return "name=" + opt(a.scenario_arguments.name) + " input=" + opt(a.scenario_arguments.input) +
         " list=" + (a.list_scenarios ? "1" : "0") + " help=" + (a.help ? "1" : "0");
}

TEST(ParseCliArguments, TableOfArgumentLists) {
  const auto none = std::nullopt;
  // In {"exe_name", "-i", "-n", "example_name"} the input takes "-n" as its value, which leaves
  // example_name as an unknown argument. The last row needs explicit lengths because of its
  // embedded zero byte: without them the argument would be cut to "-h", a valid option. Its
  // message is 27 characters of fixed text plus the 4 of the argument, hence 31.
  const struct {
    Args args;
    Expected expected;
  } cases[] = {
      // The first element is the program name, whatever it holds.
      {{}, record(none, none)},
      {{"exe_name"}, record(none, none)},
      {{"--help"}, record(none, none)},
      {{"--invalid-arg"}, record(none, none)},
      // Each option, short and long.
      {{"exe_name", "-n", "example_name"}, record("example_name", none)},
      {{"exe_name", "--name", "example_name"}, record("example_name", none)},
      {{"exe_name", "-i", "example_input"}, record(none, "example_input")},
      {{"exe_name", "--input", "example_input"}, record(none, "example_input")},
      {{"exe_name", "-l"}, record(none, none, true, false)},
      {{"exe_name", "--list-scenarios"}, record(none, none, true, false)},
      {{"exe_name", "-h"}, record(none, none, false, true)},
      {{"exe_name", "--help"}, record(none, none, false, true)},
      // All at once, in any order, short and long forms mixed.
      {{"exe_name", "--help", "--list-scenarios", "--input", "example_input", "--name",
        "example_name"},
       record("example_name", "example_input", true, true)},
      {{"exe_name", "-n", "example_name", "-l", "-i", "example_input", "-h"},
       record("example_name", "example_input", true, true)},
      // A value is the next element, unchanged, never read as an option.
      {{"exe_name", "-n", "--help"}, record("--help", none)},
      {{"exe_name", "--name", "--input"}, record("--input", none)},
      {{"exe_name", "--name", ""}, record("", none)},
      {{"exe_name", "--input", ""}, record(none, "")},
      {{"exe_name", "-i", " -x = y "}, record(none, " -x = y ")},
      {{"exe_name", "-i", "-n", "example_name"}, "Unknown argument provided: example_name"},
      // The last occurrence wins; repeated switches stay set.
      {{"exe_name", "--name", "outer_scenario", "-n", "inner_group.inner_scenario"},
       record("inner_group.inner_scenario", none)},
      {{"exe_name", "-i", "first", "--input", "second"}, record(none, "second")},
      {{"exe_name", "--name", "", "--name", "x"}, record("x", none)},
      {{"exe_name", "-l", "--list-scenarios"}, record(none, none, true, false)},
      {{"exe_name", "-h", "-h"}, record(none, none, false, true)},
      // Missing values: only when the option is the last element.
      {{"exe_name", "--name"}, "Failed to read name parameter"},
      {{"exe_name", "-n"}, "Failed to read name parameter"},
      {{"exe_name", "--input"}, "Failed to read input parameter"},
      {{"exe_name", "-i"}, "Failed to read input parameter"},
      {{"exe_name", "--help", "-l", "--input"}, "Failed to read input parameter"},
      // Unrecognised elements: the first one is named, whole and unchanged.
      {{"exe_name", "--invalid-arg"}, "Unknown argument provided: --invalid-arg"},
      {{"exe_name", "--name", "example_name", "--invalid-arg"},
       "Unknown argument provided: --invalid-arg"},
      {{"exe_name", "--invalid-arg", "--name"}, "Unknown argument provided: --invalid-arg"},
      {{"exe_name", "--bad", "--worse"}, "Unknown argument provided: --bad"},
      {{"exe_name", "example_name"}, "Unknown argument provided: example_name"},
      {{"exe_name", "-l", "example_name"}, "Unknown argument provided: example_name"},
      {{"exe_name", "--name", "example_name", "example_input"},
       "Unknown argument provided: example_input"},
      {{"exe_name", ""}, "Unknown argument provided: "},
      {{"exe_name", "--name=x"}, "Unknown argument provided: --name=x"},
      {{"exe_name", "-nx"}, "Unknown argument provided: -nx"},
      {{"exe_name", "-lh"}, "Unknown argument provided: -lh"},
      {{"exe_name", "--list"}, "Unknown argument provided: --list"},
      {{"exe_name", "--HELP"}, "Unknown argument provided: --HELP"},
      {{"exe_name", "-H"}, "Unknown argument provided: -H"},
      {{"exe_name", " -h"}, "Unknown argument provided:  -h"},
      {{"exe_name", "-h "}, "Unknown argument provided: -h "},
      {{"exe_name", "--"}, "Unknown argument provided: --"},
      {{"exe_name", "-"}, "Unknown argument provided: -"},
      {{"exe_name", std::string("-h\0x", 4)}, std::string("Unknown argument provided: -h\0x", 31)},
  };
  for (const auto& c : cases) {
    // Brackets make empty elements and stray spaces visible, as in [exe_name][-h ].
    std::string shown;
    for (const auto& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    const auto result = parse_cli_arguments(c.args);
    // The result must be checked with ASSERT before it is read, because the value exists only on
    // success and the error only on failure. The streamed text is evaluated only when the
    // assertion fails, so there it may read the opposite side.
    if (const auto* expected = std::get_if<CliArguments>(&c.expected)) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *expected) << describe(*result) << " vs " << describe(*expected);
    } else {
      ASSERT_FALSE(result.has_value()) << describe(*result);
      EXPECT_EQ(result.error(), std::get<std::string>(c.expected));
    }
  }
}

// Builds 1 + 3 * 10000 + 2 = 30003 elements, the last of them a name of 1048576 characters. That
// name must replace the 10000 before it, the last of which is "9999".
TEST(ParseCliArguments, HasNoLimitOnCountOrLength) {
  Args args{"exe_name"};
  const std::string long_name(1 << 20, 'x');
  for (int i = 0; i < 10000; ++i) {
    args.insert(args.end(), {"-n", std::to_string(i), "-l"});
  }
  args.insert(args.end(), {"--name", long_name});
  const auto result = parse_cli_arguments(args);
  ASSERT_TRUE(result.has_value());
  // Compares an optional with a string, so an absent name fails here too.
  EXPECT_EQ(result->scenario_arguments.name, long_name);
  EXPECT_TRUE(result->list_scenarios);
}

}  // namespace
}  // namespace talvore::internal
