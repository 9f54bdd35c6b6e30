// The installed JSON output in real processes: its standard streams, threads and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace {

using test_support::ChildOptions;
using test_support::run_child;
using test_support::split_lines;
using test_support::StreamSetup;

// Starts the child program once per situation and compares its exit status and everything it wrote
// to stdout and stderr with exact expectations. run_mode puts TRACE_CHILD_PATH in front of the
// arguments, so the first one given here becomes the mode that the main function of
// trace_child.cpp selects on. A receiver can be installed just once per process, which is why each
// situation gets a process of its own. The options decide how the child's streams are set up and
// how fast they are read.
test_support::ChildOutput run_mode(std::vector<std::string> args, ChildOptions options = {}) {
  args.insert(args.begin(), TRACE_CHILD_PATH);
  return run_child(args, options);
}

// The child's scripted timer supplies 1532 and 2044, one per event. The main thread emits first
// and becomes ThreadId(1); the worker that emits the second event becomes ThreadId(2). The span
// was given user before attempt, yet the line carries attempt, user and then name.
TEST(Process, WritesBothExampleLinesToAPipe) {
  const auto child = run_mode({"examples"});
  EXPECT_TRUE(child.exited_with(0)) << child.err;
  EXPECT_EQ(child.err, "");
  // The pieces ending in a thread id need the j delimiter: they contain a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(child.out,
            R"({"timestamp":"1532","level":"INFO","fields":{"message":"hello"},)"
            R"j("target":"login_scenario","threadId":"ThreadId(1)"})j"
            "\n"
            R"({"timestamp":"2044","level":"DEBUG","fields":{"message":"step done","step":3},)"
            R"("target":"login_scenario","span":{"attempt":2,"user":"guest","name":"login"},)"
            R"("spans":[{"name":"run"},{"attempt":2,"user":"guest","name":"login"}],)"
            R"j("threadId":"ThreadId(2)"})j"
            "\n");
}

// A Parent outlives its span in a member, an optional, a temporary's place and a copy on another
// thread; naming it then falls back to the thread's current span, and never reads freed memory.
TEST(Process, NamesAClosedParentAsIfNoneWasNamed) {
  const auto child = run_mode({"closed-parents"});
  EXPECT_TRUE(child.exited_with(0)) << child.err;
  EXPECT_EQ(child.err, "");
  // The spans text is spliced in as it stands, with its leading comma; an empty one gives a line
  // without any span keys.
  const auto line = [](std::string_view message, std::string_view spans, int thread) {
    return R"({"timestamp":"7","level":"INFO","fields":{"message":")" + std::string(message) +
           R"("},"target":"t")" + std::string(spans) + R"(,"threadId":"ThreadId()" +
           std::to_string(thread) + R"j()"})j";
  };
  constexpr std::string_view in_outer = R"(,"span":{"name":"outer"},"spans":[{"name":"outer"}])";
  constexpr std::string_view in_child =
      R"(,"span":{"name":"child"},"spans":[{"name":"outer"},{"name":"child"}])";
  // The one event whose named parent is still open. The thread has entered no span at that point,
  // so the parent appears under "span" while "spans" stays empty.
  std::vector<std::string> expected{
      line("stored open", R"(,"span":{"name":"stored"},"spans":[])", 1)};
  // The labels follow the order in which closed_parents runs them. Three lines for each of four
  // labels, after the open one, make 13 lines in all.
  for (const auto& [label, thread] : std::vector<std::pair<std::string, int>>{
           {"stored", 1}, {"optional", 1}, {"temporary", 1}, {"copied", 2}}) {
    expected.push_back(line(label + " closed", "", thread));
    expected.push_back(line(label + " closed in outer", in_outer, thread));
    // The child span was created with the closed parent named while outer was entered, so it has
    // to hang below outer.
    expected.push_back(line(label + " in child", in_child, thread));
  }
  // The order is fixed even with two threads: the main thread emits nothing after it releases the
  // other one.
  EXPECT_EQ(split_lines(child.out), expected);
}

std::string lost_line_report(std::string_view error) {
  return "[trace::JsonFormatter] Unable to write an event to the Writer for this Subscriber! "
         "Error: " +
         std::string(error) + "\n\n";
}

TEST(Process, DropsLinesSilentlyOnlyWhenStdoutIsNotOpen) {
  // With stdout closed there is no report, just the "after" that the child writes to stderr to
  // show it got past the event.
  const auto closed = run_mode({"one-event"}, {.out = StreamSetup::closed});
  EXPECT_TRUE(closed.exited_with(0)) << closed.err;
  EXPECT_EQ(closed.err, "after\n");

  // Open for reading only: the write fails like any other.
  const auto read_only = run_mode({"one-event"}, {.out = StreamSetup::read_only});
  EXPECT_TRUE(read_only.exited_with(0)) << read_only.err;
  EXPECT_EQ(read_only.err, lost_line_report("Bad file descriptor (os error 9)") + "after\n");
}

TEST(Process, ReportsALostLineAndWritesTheNext) {
  struct Case {
    std::string how;
    std::string error;
  };
  // These are the Linux texts for ENOSPC and EBADF. "full" makes the child write to /dev/full,
  // "read-only" to a descriptor opened for reading.
  const Case cases[] = {
      {"full", "No space left on device (os error 28)"},
      {"read-only", "Bad file descriptor (os error 9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto child = run_mode({"lost-line", c.how});
    EXPECT_TRUE(child.exited_with(0)) << child.err;
    EXPECT_EQ(child.err, lost_line_report(c.error));
    // The lost event must not turn up later: once the descriptor is restored, only "kept" arrives.
    EXPECT_EQ(child.out,
              R"({"timestamp":"7","level":"INFO","fields":{"message":"kept"},"target":"t",)"
              R"j("threadId":"ThreadId(1)"})j"
              "\n");
  }
}

TEST(Process, StopsWhenTheReportCannotBeWrittenEither) {
  const auto child = run_mode({"full-stdout-and-stderr"});
  // Both streams lead to /dev/full, so the report about the lost line fails as well and the
  // process aborts instead of returning 0.
  EXPECT_TRUE(child.killed_by(SIGABRT)) << child.status;
}

TEST(Process, KeepsProgramOrderWithPrintfAndCout) {
  const auto child = run_mode({"order"});
  EXPECT_TRUE(child.exited_with(0)) << child.err;
  const auto event = [](std::string_view message) {
    return R"({"timestamp":"7","level":"INFO","fields":{"message":")" + std::string(message) +
           R"j("},"target":"t","threadId":"ThreadId(1)"})j" + "\n";
  };
  // The child never flushes by itself, so each event has to push out the pending stdio text before
  // its own line. "no line end" is therefore followed directly by the third event on the same
  // line.
  EXPECT_EQ(child.out, "printf one\n" + event("first") + "cout one\n" + event("second") +
                           "no line end" + event("third") + "cout last");
}

TEST(Process, KeepsEveryLineOfManyThreadsWhole) {
  constexpr int threads = 8;
  constexpr int events = 400;
  const auto child = run_mode({"threads", std::to_string(threads), std::to_string(events)});
  ASSERT_TRUE(child.exited_with(0)) << child.err;
  ASSERT_FALSE(child.out.empty());
  ASSERT_EQ(child.out.back(), '\n');

  std::map<int, int> next_seq;
  std::set<std::string> thread_ids;
  const auto lines = split_lines(child.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * events));
  for (const auto& line : lines) {
    // With exceptions off, a torn line gives a discarded value, and the test can show the start of
    // that line.
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(json.is_discarded()) << line.substr(0, 200);
    const int thread = json["fields"]["thread"];
    const int seq = json["fields"]["seq"];
    const std::string text = json["fields"]["text"];
    // A thread's first lookup creates 0, so each thread must deliver 0, 1, 2 and so on without a
    // gap or a repeat.
    EXPECT_EQ(seq, next_seq[thread]++) << "lines of one thread arrive in order";
    // With 400 events, 25 per thread carry the 10000 byte text; the others carry characters that
    // must survive escaping and parsing.
    if (seq % 16 == 0) {
      EXPECT_EQ(text, std::string(10000, static_cast<char>('a' + thread % 26)));
    } else {
      EXPECT_EQ(text, "q\"\\\n\x01 \xC3\xA9");
    }
    EXPECT_EQ(json["span"]["index"], thread);
    EXPECT_EQ(json["spans"].size(), 1U);
    thread_ids.insert(json["threadId"].get<std::string>());
  }
  // Numbers go to threads as they first emit; the main thread emitted nothing.
  std::set<std::string> expected_ids;
  for (int t = 1; t <= threads; ++t) {
    expected_ids.insert("ThreadId(" + std::to_string(t) + ")");
  }
  // Which worker gets which number depends on scheduling, so only the set is compared.
  EXPECT_EQ(thread_ids, expected_ids);
}

TEST(Process, RepeatsInterruptedWritesAndContinuesPartialOnes) {
  // On a non-blocking pipe the signals interrupt the waits for the reader instead.
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
    const auto child =
        run_mode({"interrupted"}, {.slow_reader = true, .nonblocking_out = nonblocking});
    ASSERT_TRUE(child.exited_with(0)) << child.err;
    // The 1 is a flag for at least one signal, not a count.
    EXPECT_EQ(child.err, "interruptions 1\n");
    // 4 MiB plus "end\n" is 4194308 bytes. A piece written twice or skipped after an interruption
    // would change the size.
    ASSERT_EQ(child.out.size(), (4U << 20U) + 4U);
    EXPECT_EQ(child.out.find_first_not_of('x'), (4U << 20U) - 1U);
    EXPECT_EQ(child.out.substr((4U << 20U) - 1U), "\nend\n");
  }
}

// The program's pending output goes first and whole, also when the descriptor would block.
TEST(Process, WritesTheProgramsPendingOutputWholeBeforeALine) {
  // More than a Linux pipe holds by default (64 KiB), so the flush cannot finish in one go while
  // the reader is slow.
  constexpr std::size_t bytes = 200000;
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
    const auto child = run_mode({"pending-output", std::to_string(bytes)},
                                {.slow_reader = true, .nonblocking_out = nonblocking});
    EXPECT_TRUE(child.exited_with(0)) << child.status;
    EXPECT_EQ(child.err, "");
    // Comparing inside EXPECT_TRUE keeps 200000 bytes out of a failure message; the size and the
    // tail are printed instead.
    EXPECT_TRUE(child.out ==
                std::string(bytes, 'p') + " end\n" +
                    R"({"timestamp":"7","level":"INFO","fields":{"message":"after"},"target":"t",)"
                    R"j("threadId":"ThreadId(1)"})j"
                    "\n")
        << child.out.size() << " bytes, ending " << child.out.substr(child.out.size() - 100);
  }
}

TEST(Process, WaitsOnANonBlockingStdoutAndKeepsEveryLineWhole) {
  // The events come far faster than the reader takes them: writes run into EAGAIN again and
  // again, mostly in the middle of a line.
  constexpr int events = 300;
  constexpr std::size_t bytes = 20000;
  const auto child = run_mode({"big-events", std::to_string(events), std::to_string(bytes)},
                              {.slow_reader = true, .nonblocking_out = true});
  ASSERT_TRUE(child.exited_with(0)) << child.err.substr(0, 500);
  EXPECT_EQ(child.err.substr(0, 500), "");
  ASSERT_FALSE(child.out.empty());
  EXPECT_EQ(child.out.back(), '\n');
  const auto lines = split_lines(child.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(events));
  for (int seq = 0; seq < events; ++seq) {
    // A single thread emits, so line number and seq must agree.
    const auto& line = lines[static_cast<std::size_t>(seq)];
    const auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(json.is_discarded()) << seq << ": " << line.substr(0, 200);
    EXPECT_EQ(json["fields"]["seq"], seq);
    EXPECT_TRUE(json["fields"]["text"] == std::string(bytes, static_cast<char>('a' + seq % 26)))
        << seq;
  }
}

TEST(Process, WritesNothingBeforeInstallation) {
  const auto child = run_mode({"before-installation"});
  EXPECT_TRUE(child.exited_with(0)) << child.err;
  // The span was made before installation and stays disabled; entering it afterwards adds no span
  // to the "after" line, and the earlier event is not replayed.
  EXPECT_EQ(child.err, "early span disabled\n");
  EXPECT_EQ(child.out,
            R"({"timestamp":"7","level":"INFO","fields":{"message":"after"},"target":"t",)"
            R"j("threadId":"ThreadId(1)"})j"
            "\n");
}

TEST(Process, InstallsOnceWhenThreadsRace) {
  const auto child = run_mode({"install-race", "16"});
  EXPECT_TRUE(child.exited_with(0)) << child.err;
  // A thread that got any other error is counted in neither number, so the two would no longer add
  // up to 16.
  EXPECT_EQ(child.err, "installed 1 refused 15\n");
}

}  // namespace
