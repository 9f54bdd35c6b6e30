// A receiver of the program's own, installed through the public interface: what it is told about
// spans and events, and the values it is handed.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/trace.h"

namespace {

// Turns each callback of an installed receiver into a short line of text, so that tests can
// compare whole sequences of span and event activity. One Recording serves the process, because a
// second installation is refused; recording() installs it on first use and the fixture empties its
// log before each test. The end of a span is seen through the Data object that on_new_span
// attaches to it. The last test needs no receiver and checks which kind a value takes from its
// argument.
class Recording final : public trace::Receiver {
 public:
  // Logs "close" from its destructor, which is how the log learns that a span has ended. It is not
  // copyable, since a copy would log a second close, and it refers to its Recording, which must
  // outlive it.
  class Data final : public trace::SpanExtension {
   public:
    Data(Recording& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() override { owner_.log("close " + name_); }

   private:
    Recording& owner_;
    std::string name_;
  };

  // Logs the parent as it is at creation and the names of the fields without their values: a root
  // span login with the field user gives "new login root user".
  std::unique_ptr<trace::SpanExtension> on_new_span(trace::SpanRef span,
                                                    std::span<const trace::Field> fields) override {
    std::string text = "new ";
    text.append(span.name());
    if (span.parent()) {
      text.append(" in ").append(span.parent().name());
    } else {
      text.append(" root");
    }
    for (const auto& field : fields) {
      text.append(" ").append(field.name());
    }
    log(text);
    return std::make_unique<Data>(*this, std::string(span.name()));
  }

  void on_record(trace::SpanRef span, std::span<const trace::Field> fields) override {
    // Only the number of recorded fields is logged, so recording attempt alone gives "record login
    // 1".
    log("record " + std::string(span.name()) + " " + std::to_string(fields.size()));
  }
  void on_enter(trace::SpanRef span) override { log("enter " + std::string(span.name())); }
  void on_exit(trace::SpanRef span) override { log("exit " + std::string(span.name())); }

  // An event may refuse a parent, name one, or do neither, in which case nothing is logged about
  // it. The current span is logged independently, so "parent=none current=child" is a valid
  // result.
  void on_event(const trace::Event& event) override {
    std::string text = "event " + std::string(event.target());
    if (event.no_parent()) {
      text += " parent=none";
    } else if (event.explicit_parent()) {
      text += " parent=" + std::string(event.explicit_parent().name());
    }
    if (event.current_span()) {
      text += " current=" + std::string(event.current_span().name());
    }
    log(text);
  }

  // Callbacks run on whichever thread emits, so the log is guarded by the same mutex that take
  // uses.
  void log(std::string text) {
    const std::lock_guard lock(mutex_);
    log_.push_back(std::move(text));
  }

  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    // Leaves the log empty, so each check sees just what was logged since the last one.
    return std::exchange(log_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
};

Recording& recording() {
  static Recording* const once = [] {
    auto receiver = std::make_unique<Recording>();
    // Taken before the move, which leaves the unique_ptr empty. The handle stays usable only as
    // long as the library keeps the installed receiver.
    Recording* const handle = receiver.get();
    if (!trace::set_global_default(std::move(receiver))) {
      std::abort();
    }
    return handle;
  }();
  return *once;
}

class OwnReceiver : public ::testing::Test {
 protected:
  // The first call also installs the receiver, so the spans made in the tests are live.
  void SetUp() override { recording().take(); }
};

TEST_F(OwnReceiver, HearsOfASpansWholeLife) {
  {
    const auto span = trace::info_span("login", trace::field("user", "guest"));
    // A copy is another handle to the same span: one "new" line is expected, and the close waits
    // until both handles are gone.
    const auto copy = span;  // NOLINT(performance-unnecessary-copy-initialization)
    {
      const auto in_span = copy.enter();
      trace::info("target");
      span.record("attempt", 2);
    }
    EXPECT_EQ(recording().take(), (std::vector<std::string>{"new login root user", "enter login",
                                                            "event target current=login",
                                                            "record login 1", "exit login"}));
  }
  EXPECT_EQ(recording().take(), std::vector<std::string>{"close login"})
      << "the span closes when its last handle goes";
}

TEST_F(OwnReceiver, KeepsParentsOpenAndFixedAtCreation) {
  trace::Span child;
  {
    const auto parent = trace::info_span("parent");
    const auto in_parent = parent.enter();
    // The parent is fixed here, while parent is entered. Its own handle goes at the end of this
    // block, yet "close parent" is expected last, because the child keeps it open.
    child = trace::info_span("child");
  }
  {
    const auto in_child = child.enter();
    EXPECT_EQ(trace::current_span().ref(), child.ref());
    trace::info(trace::no_parent, "none");
  }
  EXPECT_TRUE(trace::current_span().is_disabled());
  trace::info(child, "explicit");
  // Drops the last handle, which closes the child and then releases its parent.
  child = trace::Span();
  EXPECT_EQ(recording().take(),
            (std::vector<std::string>{
                "new parent root", "enter parent", "new child in parent", "exit parent",
                "enter child", "event none parent=none current=child", "exit child",
                "event explicit parent=child", "close child", "close parent"}));
}

TEST_F(OwnReceiver, NumbersThreadsUniquelyAndNeverAgain) {
  std::set<std::uint64_t> ids{trace::current_thread_id()};
  EXPECT_EQ(trace::current_thread_id(), *ids.begin()) << "stable within a thread";
  std::uint64_t last = *ids.begin();
  for (int i = 0; i < 4; ++i) {
    std::uint64_t id = 0;
    // Each thread is joined before the next starts, so the system may reuse its own thread id; the
    // library's number must still grow.
    std::thread([&id] { id = trace::current_thread_id(); }).join();
    EXPECT_GT(id, last) << "a thread that ended leaves its number unused";
    EXPECT_TRUE(ids.insert(id).second);
    last = id;
  }
}

TEST_F(OwnReceiver, RefusesASecondInstallation) {
  recording();
  bool destroyed = false;
  class Discarded final : public trace::Receiver {
   public:
    explicit Discarded(bool& destroyed) : destroyed_(destroyed) {}
    Discarded(const Discarded&) = delete;
    Discarded& operator=(const Discarded&) = delete;
    ~Discarded() override { destroyed_ = true; }
    void on_event(const trace::Event& /*event*/) override {}

   private:
    bool& destroyed_;
  };
  const auto refused = trace::set_global_default(std::make_unique<Discarded>(destroyed));
  ASSERT_FALSE(refused);
  // Checked while the refused result is still alive: the rejected receiver must already be
  // destroyed when the call returns.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(refused.error().message(), "a global default trace dispatcher has already been set");
  EXPECT_EQ(refused.error().debug_description(),
            "trace::SetDefaultError{\"a global default trace dispatcher has already been set\"}");
  std::ostringstream debug;
  debug << refused.error();
  EXPECT_EQ(debug.str(), refused.error().debug_description());
}

TEST(Values, TakeTheKindOfTheirArgument) {
  // Named objects, because values refer to such arguments instead of copying them.
  const std::vector<unsigned char> bytes{1, 2};
  const std::error_code code;
  // Close types part ways here: uint8_t is a number but char is a string, and an error code is an
  // error while a pointer to one is debug.
  const std::vector<std::pair<trace::Value, trace::ValueKind>> cases{
      {trace::to_value(short{-1}), trace::ValueKind::i64},
      {trace::to_value(std::uint8_t{1}), trace::ValueKind::u64},
      {trace::to_value(1U), trace::ValueKind::u64},
      {trace::to_value(1.5F), trace::ValueKind::f64},
      {trace::to_value(true), trace::ValueKind::boolean},
      {trace::to_value("text"), trace::ValueKind::string},
      {trace::to_value('c'), trace::ValueKind::string},
      {trace::to_value(bytes), trace::ValueKind::bytes},
      {trace::to_value(trace::int128{1}), trace::ValueKind::i128},
      {trace::to_value(trace::uint128{1}), trace::ValueKind::u128},
      {trace::to_value(code), trace::ValueKind::error},
      {trace::to_value(std::optional<int>()), trace::ValueKind::none},
      {trace::to_value(&code), trace::ValueKind::debug},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].first.kind(), cases[i].second);
  }
  EXPECT_EQ(trace::to_value(short{-1}).as_i64(), -1);
  EXPECT_EQ(trace::to_value(bytes).as_bytes().size(), 2U);
}

}  // namespace
