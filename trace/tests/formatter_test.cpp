// Whole JSON lines, byte for byte, from the installed JSON receiver with a fixed timestamp and an
// in-memory sink.
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "trace/trace.h"

namespace {

// Keeps lines in memory instead of writing them out. The mutex is needed because events are
// emitted from several threads in some tests, while the test thread collects them.
class MemorySink final : public trace::LineSink {
 public:
  tl::expected<void, trace::WriteError> write_line(std::string_view line) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    return {};
  }

  // Moves the collected lines out and leaves the list empty, so each call returns just what was
  // written since the call before.
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class FixedTimer final : public trace::TimestampSource {
 public:
  // Writes bare digits, 1532 as 1532; the quotes around the timestamp in the expected lines come
  // from the formatter.
  trace::FormatResult format_time(trace::Writer& w) const override {
    return w.write(std::to_string(micros.load()));
  }

  // Atomic because a test sets it on its own thread while events on other threads may read it.
  std::atomic<unsigned> micros{0};
};

// Borrowed pointers: ownership of both objects goes to the receiver, which stays installed as the
// process default, so tests can still reach them.
struct Installed {
  MemorySink* sink;
  FixedTimer* timer;
};

// One receiver per process, as in a scenario program; every test starts from an empty sink.
Installed& installed() {
  // The initialiser of a function-local static runs once, on the first call, so the receiver is
  // installed by whichever test runs first and shared by the rest.
  static Installed once = [] {
    auto sink = std::make_unique<MemorySink>();
    auto timer = std::make_unique<FixedTimer>();
    // The raw pointers must be read before the moves below, which leave both unique_ptrs null.
    const Installed handles{sink.get(), timer.get()};
    auto receiver = trace::JsonFormatterBuilder()
                        .with_max_level(trace::Level::trace)
                        .with_thread_ids(true)
                        .with_timer(std::move(timer))
                        .with_sink(std::move(sink))
                        .build();
    // Without the receiver in place no test could see its lines, so the process stops here instead
    // of reporting a string of misleading failures.
    if (!trace::set_global_default(std::move(receiver))) {
      std::abort();
    }
    return handles;
  }();
  return once;
}

// Gives the closing key for the calling thread, with its leading comma: id 7 becomes
// ,"threadId":"ThreadId(7)". The object's closing brace is left to the caller.
std::string thread_id_key() {
  std::string key = R"(,"threadId":"ThreadId()";
  key.append(std::to_string(trace::current_thread_id()))
      .append(")\"");  // NOLINT(modernize-raw-string-literal)
  return key;
}

// The line this thread would write: fields and span parts as given.
std::string line(std::string_view level, std::string_view fields, std::string_view spans = "",
                 std::string_view target = "login_scenario") {
  // The timestamp is fixed at the value SetUp gives the timer, so a test that changes the timer
  // has to build its expected line itself. A non-empty `spans` must start with its own comma, as
  // it is pasted straight after the target's closing quote. The thread id is that of the thread
  // calling this function, not necessarily the one that emitted the event.
  std::string text = R"({"timestamp":"1532","level":")";
  text.append(level).append(R"(","fields":{)").append(fields).append(R"(},"target":")");
  text.append(target).append(1, '"').append(spans).append(thread_id_key()).append("}\n");
  return text;
}

class JsonLines : public ::testing::Test {
 protected:
  // Throws away what an earlier test left in the shared sink and puts the timer back, since a test
  // may have moved it.
  void SetUp() override {
    installed().sink->take();
    installed().timer->micros = 1532;
  }

  static std::vector<std::string> lines() { return installed().sink->take(); }

  // Empties the sink as it reads, so consecutive emit-and-check pairs in one test don't see each
  // other's lines.
  static std::string only_line() {
    auto all = lines();
    EXPECT_EQ(all.size(), 1U);
    // A failed EXPECT doesn't end the function, and front() on an empty vector is undefined, so a
    // missing line is returned as an empty string.
    return all.empty() ? std::string() : all.front();
  }
};

TEST_F(JsonLines, WritesTheFirstExampleLine) {
  trace::info("login_scenario", "hello");
  EXPECT_EQ(only_line(), line("INFO", R"("message":"hello")"));
}

TEST_F(JsonLines, WritesEveryLevel) {
  // Lambdas without captures convert to plain function pointers, so nothing is emitted until
  // emit() is called in the loop.
  const std::array<std::pair<void (*)(), std::string_view>, 5> cases{{
      {[] { trace::trace("login_scenario", "m"); }, "TRACE"},
      {[] { trace::debug("login_scenario", "m"); }, "DEBUG"},
      {[] { trace::info("login_scenario", "m"); }, "INFO"},
      {[] { trace::warn("login_scenario", "m"); }, "WARN"},
      {[] { trace::error("login_scenario", "m"); }, "ERROR"},
  }};
  for (const auto& [emit, level] : cases) {
    SCOPED_TRACE(level);
    emit();
    EXPECT_EQ(only_line(), line(level, R"("message":"m")"));
  }
}

TEST_F(JsonLines, LeavesOutFieldsWithoutValue) {
  // A typed null char pointer, as opposed to the literal nullptr passed under its own key; both
  // count as having no value.
  const char* no_text = nullptr;
  trace::info("login_scenario", trace::field("declared"), trace::field("empty", std::nullopt),
              trace::field("unset", std::optional<int>()), trace::field("null", no_text),
              trace::field("nullptr", nullptr));
  EXPECT_EQ(only_line(), line("INFO", ""));

  // Valueless fields on either side of a real one must leave no stray comma: a and c vanish and
  // just "b":1 remains.
  trace::info("login_scenario", trace::field("a"), trace::field("b", 1), trace::field("c"));
  EXPECT_EQ(only_line(), line("INFO", R"("b":1)"));
}

TEST_F(JsonLines, ReadsCharArraysNoFurtherThanTheirEnd) {
  const std::array<char, 4> unterminated{'a', 'b', 'c', 'd'};
  // Views the four chars as a built-in array with no terminating NUL. Treating it as a C string
  // would read past the end; the array's length has to bound the read, giving "abcd". The second
  // array has its NUL at index 2, so the six chars shorten to "xy".
  const char(&raw)[4] = *reinterpret_cast<const char(*)[4]>(unterminated.data());  // NOLINT
  const char with_nul[6] = {'x', 'y', '\0', 'z', 'w', 'v'};
  trace::info("login_scenario", trace::field("raw", raw), trace::field("with_nul", with_nul),
              trace::field("literal", "lit"));
  EXPECT_EQ(only_line(), line("INFO", R"("raw":"abcd","with_nul":"xy","literal":"lit")"));
}

struct Point {
  int x;
  int y;
};
// Puts quotes around y so that the text needs escaping once it sits inside a JSON string. The
// operator is in the same namespace as its type, so argument-dependent lookup finds it from the
// library's templates.
std::ostream& operator<<(std::ostream& stream, const Point& point) {
  return stream << "Point { x: " << point.x << ", y: \"" << point.y << "\" }";
}

struct Refusal {};
std::ostream& operator<<(std::ostream& stream, const Refusal& /*refusal*/) {
  return stream << "refused";
}

// Pins the JSON form of each kind of value in an event's fields. 64-bit integers are bare numbers
// up to their limits, while 128-bit ones are quoted strings. Bytes are a quoted hex list here,
// 0x01 0xAB as "[01 ab]"; in span fields they become a number array, as SortsAndRendersSpanFields
// checks.
TEST_F(JsonLines, RendersEveryKindOfValueInFields) {
  const std::array<unsigned char, 2> bytes{0x01, 0xAB};
  const std::vector<unsigned char> no_bytes;
  const std::array<std::byte, 1> one_byte{std::byte{0xFF}};
  const std::runtime_error failure("disk \"gone\"");
  const std::error_code code = std::make_error_code(std::errc::no_such_file_or_directory);

  trace::info("login_scenario",                                     //
              trace::field("f64", 2.5), trace::field("f32", 0.5F),  //
              trace::field("i64", std::int64_t{-42}), trace::field("i8", std::int8_t{-3}),
              trace::field("u64", std::numeric_limits<std::uint64_t>::max()),  //
              trace::field("u16", std::uint16_t{7}),                           //
              trace::field("i64_min", std::numeric_limits<std::int64_t>::min()),
              trace::field("yes", true), trace::field("no", false),  //
              trace::field("str", std::string("guest")), trace::field("chr", 'x'),
              trace::field("bytes", bytes), trace::field("none", no_bytes),  //
              trace::field("std_bytes", one_byte),                           //
              trace::field("i128", trace::int128{5}),                        //
              trace::field("i128_min", std::numeric_limits<trace::int128>::min()),
              trace::field("u128_max", std::numeric_limits<trace::uint128>::max()),
              trace::field("exception", failure), trace::field("code", code),  //
              trace::field("marked", trace::as_error(Refusal{})),              //
              trace::field("debug", Point{1, 2}), trace::field("some", std::optional<int>(7)));
  EXPECT_EQ(
      only_line(),
      line("INFO", R"("f64":2.5,"f32":0.5,"i64":-42,"i8":-3,"u64":18446744073709551615,"u16":7,)"
                   R"("i64_min":-9223372036854775808,"yes":true,"no":false,"str":"guest",)"
                   R"("chr":"x","bytes":"[01 ab]","none":"[]","std_bytes":"[ff]","i128":"5",)"
                   R"("i128_min":"-170141183460469231731687303715884105728",)"
                   R"("u128_max":"340282366920938463463374607431768211455",)"
                   R"("exception":"disk \"gone\"","code":"No such file or directory",)"
                   R"("marked":"refused","debug":"Point { x: 1, y: \"2\" }","some":7)"));
}

TEST_F(JsonLines, WritesFloatsInTheirShortestForm) {
  const std::vector<std::pair<double, std::string_view>> cases{
      {1.0, "1.0"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {12.5, "12.5"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.25e20, "1.25e20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    trace::info("login_scenario", trace::field("x", value));
    EXPECT_EQ(only_line(), line("INFO", "\"x\":" + std::string(expected)));
  }
}

TEST_F(JsonLines, EscapesStringsKeysAndTargets) {
  // The strings holding \x01 and \0 are built with explicit lengths; for the second this matters,
  // as a construction from the bare literal would stop at the NUL and give an empty string. The
  // last cases show that 0x7F and UTF-8 sequences pass through unescaped.
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"say \"hi\"", R"(say \"hi\")"},
      {"back\\slash", R"(back\\slash)"},
      {"two\nlines", R"(two\nlines)"},
      {std::string("\x01", 1), R"(\u0001)"},
      {std::string("\0\x1f", 2), R"(\u0000\u001f)"},
      {"\b\t\f\r", R"(\b\t\f\r)"},
      {"caf\xC3\xA9 a/b \x7F", "caf\xC3\xA9 a/b \x7F"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(escaped);
    trace::info("login_scenario", text);
    EXPECT_EQ(only_line(), line("INFO", "\"message\":\"" + std::string(escaped) + "\""));
  }

  // Keys and targets need the same escaping as values: the quote in the target and the newline in
  // the key both come out escaped.
  trace::info("tar\"get", trace::field("k\ney", 1));
  EXPECT_EQ(only_line(), line("INFO", R"("k\ney":1)", "", R"(tar\"get)"));
}

TEST_F(JsonLines, WritesTheSecondExampleLine) {
  const auto run = trace::info_span("run");
  // Entering run before login is created is what makes run the parent of login, and so the first
  // entry of "spans".
  const auto in_run = run.enter();
  const auto login =
      trace::info_span("login", trace::field("user", "guest"), trace::field("attempt", 2));
  const auto in_login = login.enter();
  // Moves the timer off the fixture's value, which is why the expected line is spelled out below
  // instead of built with line().
  installed().timer->micros = 2044;

  trace::debug("login_scenario", "step done", trace::field("step", 3));
  // Span fields come out sorted by key, attempt before user although user was given first, with
  // the span's name after them. Event fields keep the order of the call.
  const std::string expected =
      R"({"timestamp":"2044","level":"DEBUG","fields":{"message":"step done","step":3},)"
      R"("target":"login_scenario","span":{"attempt":2,"user":"guest","name":"login"},)"
      R"("spans":[{"name":"run"},{"attempt":2,"user":"guest","name":"login"}])" +
      thread_id_key() + "}\n";
  EXPECT_EQ(only_line(), expected);
}

TEST_F(JsonLines, ShowsTheEventsSpanAndTheThreadsSpans) {
  // Created while the thread has no current span, so login has no parent of its own.
  const auto login = trace::info_span("login", trace::field("user", "guest"));
  constexpr std::string_view login_object = R"({"user":"guest","name":"login"})";

  // An explicit parent on a thread with no current span.
  trace::info(login, "login_scenario", "m");
  EXPECT_EQ(only_line(), line("INFO", R"("message":"m")",
                              ",\"span\":" + std::string(login_object) + ",\"spans\":[]"));

  const auto run = trace::info_span(trace::no_parent, "run");
  const auto in_run = run.enter();
  // "span" follows the explicit parent, "spans" the thread.
  trace::info(login, "login_scenario", "m");
  EXPECT_EQ(only_line(),
            line("INFO", R"("message":"m")",
                 ",\"span\":" + std::string(login_object) + R"(,"spans":[{"name":"run"}])"));
  // Declared without a parent, an event still shows the thread's current span.
  trace::info(trace::no_parent, "login_scenario", "m");
  EXPECT_EQ(only_line(),
            line("INFO", R"("message":"m")", R"(,"span":{"name":"run"},"spans":[{"name":"run"}])"));
  // An explicit parent that is an ancestor of the current span sits inside "spans" too.
  {
    // Created inside run without a named parent, so it becomes a child of run; step in turn
    // becomes a child of this span. Naming run as the event's parent then changes "span" alone,
    // and "spans" still lists all three.
    const auto login_in_run = trace::info_span("login", trace::field("u", "g"));
    const auto in_login = login_in_run.enter();
    const auto step = trace::info_span("step");
    const auto in_step = step.enter();
    trace::info(run, "login_scenario", "m");
    EXPECT_EQ(only_line(), line("INFO", R"("message":"m")",
                                R"(,"span":{"name":"run"},"spans":[{"name":"run"},)"
                                R"({"u":"g","name":"login"},{"name":"step"}])"));
  }
  // A disabled span named as parent counts as none.
  trace::info(trace::Span(), "login_scenario");
  EXPECT_EQ(only_line(), line("INFO", "", R"(,"span":{"name":"run"},"spans":[{"name":"run"}])"));
}

// Runs `body` on a thread with a stack as small as some thread pools give their workers.
void on_small_stack(void (*body)()) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 KiB is 262144 bytes. A walk that recursed once for each of a million spans would have
  // about a quarter of a byte per frame, so any such recursion overflows this stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* run) -> void* {
                  // The function pointer travels through pthread's void* argument and is cast back
                  // here to its exact type. That limits `body` to plain functions and lambdas
                  // without captures.
                  reinterpret_cast<void (*)()>(run)();  // NOLINT(*-reinterpret-cast)
                  return nullptr;
                },
                reinterpret_cast<void*>(body)),  // NOLINT(*-reinterpret-cast)
            0);
  // Waiting here lets the caller read the sink straight afterwards, with everything `body` wrote
  // already there.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

// A chain that only its innermost handle holds open; each span's parent is the one before.
trace::Span chain(std::size_t depth, bool numbered) {
  // Starts from no_parent, so the chain has exactly `depth` spans whatever the caller has entered.
  // A depth of 1 skips the loop and returns this span.
  trace::Span innermost = trace::info_span(trace::no_parent, numbered ? "s0" : "s");
  for (std::size_t level = 1; level < depth; ++level) {
    std::string name = "s";
    if (numbered) {
      name.append(std::to_string(level));  // not "s" + ...: g++ 12 -O3 warns of it falsely
    }
    // The new span takes its hold on the old one before the assignment drops the old handle. From
    // then on the old span is kept open through its child alone.
    innermost = trace::info_span(innermost, name);
  }
  return innermost;
}

TEST_F(JsonLines, WritesSpanChainsOutermostFirstAtAnyDepth) {
  // Numbered names make a wrong order or a lost level visible. With depth 33 the names run from s0
  // to s32, so "span" must show s32 and "spans" must start with s0.
  for (const std::size_t depth : {1U, 31U, 32U, 33U, 70U}) {
    const trace::Span innermost = chain(depth, /*numbered=*/true);
    const auto entered = innermost.enter();
    trace::info("login_scenario", "m");
    std::string spans;
    for (std::size_t level = 0; level < depth; ++level) {
      spans.append(level == 0 ? "" : ",").append(R"({"name":"s)" + std::to_string(level) + R"("})");
    }
    const std::string innermost_object = R"({"name":"s)" + std::to_string(depth - 1) + R"("})";
    EXPECT_EQ(only_line(), line("INFO", R"("message":"m")",
                                R"(,"span":)" + innermost_object + R"(,"spans":[)" + spans + "]"))
        << depth;
  }
}

// Both the walk over the ancestors and the closing of the chain have to work without recursion for
// this to finish. The names are all alike, so the line is checked by counting objects, not by
// comparing text.
TEST_F(JsonLines, WritesAndDropsAMillionDeepChainOnASmallStack) {
  on_small_stack([] {
    trace::Span innermost = chain(1'000'000, /*numbered=*/false);
    {
      const auto entered = innermost.enter();
      trace::info("login_scenario", "m");
    }
    // Has to happen inside the small-stack thread, and after the scope above has left the span.
    // Dropping the one outside handle lets the spans close one after another, from the innermost
    // outwards.
    innermost = trace::Span();  // closes the whole chain
  });
  const std::string written = only_line();
  constexpr std::string_view object = R"({"name":"s"})";
  std::size_t objects = 0;
  for (auto at = written.find(object); at != std::string::npos; at = written.find(object, at + 1)) {
    ++objects;
  }
  // One object for "span" plus 1,000,000 in "spans" gives 1,000,001.
  EXPECT_EQ(objects, 1'000'001U);  // "span", then every level of "spans"
}

TEST_F(JsonLines, KeepsEachSpansParentFromItsCreation) {
  const auto outer = trace::info_span("outer");
  trace::Span inner;
  trace::Span root;
  {
    const auto in_outer = outer.enter();
    // Takes outer as its parent here. When inner is entered later, outer is no longer current, yet
    // "spans" still lists it first.
    inner = trace::info_span("inner");
    // Created while outer is current, but no_parent keeps outer out of its ancestry.
    root = trace::info_span(trace::no_parent, "root");
  }
  {
    const auto in_inner = inner.enter();
    trace::info("login_scenario");
    EXPECT_EQ(only_line(), line("INFO", "",
                                R"(,"span":{"name":"inner"},"spans":[{"name":"outer"},)"
                                R"({"name":"inner"}])"));
  }
  const auto in_root = root.enter();
  // The named parent happens to be the current span too, so nested follows root in "spans".
  const auto nested = trace::info_span(root, "nested");
  const auto in_nested = nested.enter();
  trace::info("login_scenario");
  EXPECT_EQ(only_line(), line("INFO", "",
                              R"(,"span":{"name":"nested"},"spans":[{"name":"root"},)"
                              R"({"name":"nested"}])"));
}

// Keys sort by byte value, so Zone comes before big. Bytes are a number array here: 0x01 0xAB
// gives [1,171]. A field called "name" is kept and the span's own name still follows, so that key
// appears twice. Prefixes matter by kind of value: the streamed Points lose log.target altogether
// and turn r#type into type, while the string log.kept and the integer r#plain keep their keys.
TEST_F(JsonLines, SortsAndRendersSpanFields) {
  const std::array<unsigned char, 2> bytes{0x01, 0xAB};
  const std::runtime_error failure("boom");
  const auto span = trace::info_span(
      "work", trace::field("user", "guest"), trace::field("Zone", 1), trace::field("name", "own"),
      trace::field("bytes", bytes), trace::field("big", trace::uint128{5}),
      trace::field("log.target", Point{0, 0}), trace::field("r#type", Point{1, 2}),
      trace::field("r#plain", 3), trace::field("log.kept", "text"), trace::field("err", failure),
      trace::field("skipped"));
  const auto in_span = span.enter();
  trace::info("login_scenario");
  const std::string object =
      R"({"Zone":1,"big":"5","bytes":[1,171],"err":"boom","log.kept":"text","name":"own",)"
      R"("r#plain":3,"type":"Point { x: 1, y: \"2\" }","user":"guest","name":"work"})";
  EXPECT_EQ(only_line(), line("INFO", "", ",\"span\":" + object + ",\"spans\":[" + object + "]"));
}

// Recording under an existing key replaces the value: attempt goes 1, 2, 3 and is shown once.
// `later` is declared without a value and gains one afterwards. The error value under log. is
// dropped, and the 128-bit one under r# loses the prefix and becomes "kind":"-1".
TEST_F(JsonLines, KeepsTheLastRecordedValueOfASpanField) {
  const auto span = trace::info_span("login", trace::field("attempt", 1), trace::field("later"));
  span.record("attempt", 2);
  span.record(trace::field("attempt", 3), trace::field("later", true),
              trace::field("log.dropped", trace::as_error(Refusal{})),
              trace::field("r#kind", trace::int128{-1}));
  span.record("later", std::nullopt);  // no value: the earlier one stays
  trace::info(span, "login_scenario");
  EXPECT_EQ(only_line(),
            line("INFO", "",
                 R"(,"span":{"attempt":3,"kind":"-1","later":true,"name":"login"},"spans":[])"));
}

TEST_F(JsonLines, SharesSpanRecordsBetweenThreads) {
  const auto shared = trace::info_span("shared", trace::field("from", "main"));
  std::string worker_line;
  std::thread([&] {
    shared.record("worker", 2);
    const auto in_shared = shared.enter();
    trace::info("login_scenario");
    // Built on the worker because line() puts in the calling thread's id. The join below makes the
    // string ready for the main thread to read.
    worker_line = line("INFO", "",
                       R"(,"span":{"from":"main","worker":2,"name":"shared"},)"
                       R"("spans":[{"from":"main","worker":2,"name":"shared"}])");
  }).join();
  EXPECT_EQ(only_line(), worker_line);

  // The main thread sees the field the worker recorded, but "spans" is empty as it never entered
  // the span itself.
  trace::info(shared, "login_scenario");
  EXPECT_EQ(only_line(),
            line("INFO", "", R"(,"span":{"from":"main","worker":2,"name":"shared"},"spans":[])"));
}

// One thread names a span as parent while another closes it: each line shows the span whole or not
// at all, and nothing is read after it is freed.
TEST_F(JsonLines, NamesASpanThatAnotherThreadIsClosing) {
  constexpr int rounds = 500;
  std::mutex handing;
  // A one-place hand-over. The Parent names the span without holding it open, so the closer's
  // handle remains the one that decides when it closes.
  std::optional<trace::Parent> handed;
  std::atomic<int> taken{0};
  std::thread closer([&] {
    for (int i = 1; i <= rounds; ++i) {
      auto span = trace::info_span(trace::no_parent, "racing", trace::field("round", i));
      {
        // The lock must be released before the wait below; otherwise the namer could never take
        // the Parent and both threads would hang.
        const std::lock_guard lock(handing);
        handed.emplace(span);
      }
      // Waits for this round's Parent to be picked up, so the slot is never overwritten while full
      // and no round is lost.
      while (taken.load(std::memory_order_acquire) != i) {
        std::this_thread::yield();
      }
      span = trace::Span();  // closes while the other thread names it
    }
  });
  std::string namer_id_key;
  std::thread namer([&] {
    for (int i = 1; i <= rounds; ++i) {
      std::optional<trace::Parent> parent;
      while (!parent) {
        const std::lock_guard lock(handing);
        // Emptying the slot while taking from it keeps the same Parent from being picked up again
        // in the next round.
        parent = std::exchange(handed, std::nullopt);
      }
      // Announced before the events are emitted, so that the closing can fall before, between or
      // during the four of them.
      taken.store(i, std::memory_order_release);
      for (int n = 0; n < 4; ++n) {
        trace::info(*parent, "login_scenario", trace::field("round", i));
      }
    }
    namer_id_key = thread_id_key();
  });
  closer.join();
  namer.join();
  const auto written = lines();
  ASSERT_EQ(written.size(), 4U * rounds);
  for (std::size_t at = 0; at < written.size(); ++at) {
    // The namer is the one thread emitting, so lines arrive in order, four to a round: indexes 0
    // to 3 are round 1, 4 to 7 round 2, and 1999 is round 500.
    const std::string round = std::to_string(at / 4 + 1);
    const std::string fields = R"("round":)" + round;
    const std::string shown = R"(,"span":{"round":)" + round + R"(,"name":"racing"},"spans":[])";
    // Either outcome is right for any line, depending on who was faster: the complete span, or no
    // span keys at all. A half-shown span matches neither.
    std::string open = line("INFO", fields, shown);
    std::string closed = line("INFO", fields);
    for (std::string* text : {&open, &closed}) {  // the namer's thread id, not this one's
      text->replace(text->rfind(thread_id_key()), thread_id_key().size(), namer_id_key);
    }
    EXPECT_TRUE(written[at] == open || written[at] == closed) << written[at];
  }
}

// Streams its text one character at a time, as a hand-written operator<< often does.
struct Spelled {
  std::string text;
};
std::ostream& operator<<(std::ostream& stream, const Spelled& spelled) {
  for (const char c : spelled.text) {
    stream << c;
  }
  return stream;
}

// Single bytes of a multi-byte character must be held until the character is complete. The three
// bytes of the euro sign survive whole; E2 82 cut off at the end becomes one replacement
// character, EF BF BD; and E2 followed by C3 A9 is replaced alone, leaving the C3 A9 character
// intact.
TEST_F(JsonLines, KeepsCharactersThatAValueWritesByteByByte) {
  const auto span = trace::info_span("s", trace::field("who", Spelled{"\xE2\x82\xAC"}));
  const auto in_span = span.enter();
  trace::info("login_scenario", trace::field("who", Spelled{"caf\xC3\xA9 \xF0\x9F\x98\x80\""}),
              trace::field("cut", Spelled{"a\xE2\x82"}),
              trace::field("bad", Spelled{"\xE2\xC3\xA9"}));
  // Ordinary literals are needed here, since a raw string would keep \xE2 as four characters
  // instead of one byte.
  const std::string object = "{\"who\":\"\xE2\x82\xAC\",\"name\":\"s\"}";
  EXPECT_EQ(only_line(), line("INFO",
                              "\"who\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\\\"\","
                              "\"cut\":\"a\xEF\xBF\xBD\",\"bad\":\"\xEF\xBF\xBD\xC3\xA9\"",
                              ",\"span\":" + object + ",\"spans\":[" + object + "]"));
}

// Consecutive events in the same spans must still show every change of those spans.
TEST_F(JsonLines, ShowsSpanChangesBetweenEvents) {
  // Expects the same object twice, as the event's span and as the only entry of "spans", so a
  // stale copy in either place fails.
  const auto expect_login = [](std::string_view object) {
    EXPECT_EQ(only_line(), line("INFO", "",
                                ",\"span\":" + std::string(object) + ",\"spans\":[" +
                                    std::string(object) + "]"));
  };
  {
    const auto login = trace::info_span("login", trace::field("attempt", 1));
    const auto in_login = login.enter();
    trace::info("login_scenario");
    expect_login(R"({"attempt":1,"name":"login"})");
    login.record("attempt", 2);
    trace::info("login_scenario");
    expect_login(R"({"attempt":2,"name":"login"})");
    // The change comes from a thread that never entered the span, and the join puts it before the
    // next event. Text kept from the previous event must not be reused.
    std::thread([&login] { login.record("attempt", 3); }).join();
    trace::info("login_scenario");
    expect_login(R"({"attempt":3,"name":"login"})");
  }
  // A new span, likely in the closed one's memory, with the same name.
  const auto login = trace::info_span("login", trace::field("attempt", 4));
  const auto in_login = login.enter();
  trace::info("login_scenario");
  expect_login(R"({"attempt":4,"name":"login"})");
}

struct Noisy {};
// Emits a whole event while the outer one is still being formatted on the same thread.
std::ostream& operator<<(std::ostream& stream, const Noisy& /*noisy*/) {
  trace::warn("inner", "from rendering");
  return stream << "noisy";
}

// The inner event is finished first, so its WARN line comes before the INFO line that caused it.
// The outer line must keep what it had already written and go on with "after". The event that
// follows checks that formatting works normally again.
TEST_F(JsonLines, GivesAnEventEmittedWhileRenderingItsOwnBuffer) {
  trace::info("login_scenario", trace::field("value", Noisy{}), trace::field("after", 1));
  const auto all = lines();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0], line("WARN", R"("message":"from rendering")", "", "inner"));
  EXPECT_EQ(all[1], line("INFO", R"("value":"noisy","after":1)"));

  trace::info("login_scenario", "next");
  EXPECT_EQ(only_line(), line("INFO", R"("message":"next")"));
}

// Spans belong to the receiver that made them; another one shows them by name only, also when
// both format the same spans on one thread in a row.
TEST(JsonFormatter, ShowsSpansOfAnotherReceiverByNameOnly) {
  auto own_sink = std::make_unique<MemorySink>();
  auto other_sink = std::make_unique<MemorySink>();
  // References are taken before the sinks move into the builders; they stay valid while the two
  // receivers live.
  MemorySink& own_lines = *own_sink;
  MemorySink& other_lines = *other_sink;
  // Neither receiver is installed as the default, and neither has a timer or thread ids set, so
  // the expected lines start at "level" and end after "spans".
  const auto own = trace::JsonFormatterBuilder().with_sink(std::move(own_sink)).build();
  const auto other = trace::JsonFormatterBuilder().with_sink(std::move(other_sink)).build();
  const std::array login_fields{trace::field("user", "guest")};
  // Declared after `own`, so it is destroyed first: the span's record refers to its receiver.
  const trace::Span login =
      trace::internal::new_span(*own, trace::Level::info, trace::Parent(), "login", login_fields);
  const std::array<trace::Field, 0> no_fields{};
  const trace::Event event(trace::Level::info, "t", no_fields, false, trace::SpanRef(),
                           login.ref());

  // Back to back on one thread, so that span text formatted by the first receiver would show up in
  // the second one's line if it were shared.
  own->on_event(event);
  other->on_event(event);
  const auto expected = [](std::string_view object) {
    return std::vector<std::string>{R"({"level":"INFO","fields":{},"target":"t","span":)" +
                                    std::string(object) + ",\"spans\":[" + std::string(object) +
                                    "]}\n"};
  };
  EXPECT_EQ(own_lines.take(), expected(R"({"user":"guest","name":"login"})"));
  EXPECT_EQ(other_lines.take(), expected(R"({"name":"login"})"));
}

// The maximum is inclusive and names the most detailed level let through: warn admits warn but not
// info. Without a setting the limit is info.
TEST(JsonFormatterBuilder, AdmitsLevelsUpToTheMaximum) {
  const auto defaults = trace::JsonFormatterBuilder().build();
  EXPECT_FALSE(defaults->enabled(trace::Level::debug));
  EXPECT_TRUE(defaults->enabled(trace::Level::info));
  EXPECT_TRUE(defaults->enabled(trace::Level::error));

  const auto all = trace::JsonFormatterBuilder().with_max_level(trace::Level::trace).build();
  EXPECT_TRUE(all->enabled(trace::Level::trace));

  const auto warnings = trace::JsonFormatterBuilder().with_max_level(trace::Level::warn).build();
  EXPECT_FALSE(warnings->enabled(trace::Level::info));
  EXPECT_TRUE(warnings->enabled(trace::Level::warn));
}

}  // namespace
