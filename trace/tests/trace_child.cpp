// The program that the process tests run: each mode drives the installed JSON output through one
// situation of a real process (its standard streams, its threads, its signals).
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "trace/trace.h"

namespace {

// Hands out the given timestamps in turn, then repeats the last.
class ScriptedTimer final : public trace::TimestampSource {
 public:
  // Keeps views, so the texts must outlive the timer, as the literals used here do. The list needs
  // at least one entry.
  explicit ScriptedTimer(std::vector<std::string_view> stamps) : stamps_(std::move(stamps)) {}

  trace::FormatResult format_time(trace::Writer& w) const override {
    // The method is const and several threads may ask at once, hence a mutable atomic counter.
    // With the stamps 1532 and 2044, the calls get 1532, 2044, 2044 and so on.
    const std::size_t at = next_.fetch_add(1);
    return w.write(stamps_[at < stamps_.size() ? at : stamps_.size() - 1]);
  }

 private:
  std::vector<std::string_view> stamps_;
  mutable std::atomic<std::size_t> next_{0};
};

// The lowest level lets debug events through, and a fixed stamp makes the lines predictable. A
// second call in one process aborts, because the installation would be refused.
void install(std::vector<std::string_view> stamps = {"7"}) {
  auto receiver = trace::JsonFormatterBuilder()
                      .with_max_level(trace::Level::trace)
                      .with_thread_ids(true)
                      .with_timer(std::make_unique<ScriptedTimer>(std::move(stamps)))
                      .build();
  if (!trace::set_global_default(std::move(receiver))) {
    std::abort();
  }
}

// Goes through the library's write_line, not stdio; the caller supplies the line end.
void say(std::string_view text) {
  if (!trace::write_line(trace::StdStream::err, text)) {
    std::abort();
  }
}

int examples() {
  install({"1532", "2044"});
  // Emitted before the worker exists, so the main thread takes the first stamp and the first
  // thread number.
  trace::info("login_scenario", "hello");
  std::thread([] {
    const auto run = trace::info_span("run");
    const auto in_run = run.enter();
    const auto login =
        trace::info_span("login", trace::field("user", "guest"), trace::field("attempt", 2));
    const auto in_login = login.enter();
    trace::debug("login_scenario", "step done", trace::field("step", 3));
  }).join();
  return 0;
}

int one_event() {
  install();
  trace::info("t", "dropped");
  // Shows on stderr that the process survived the event, whatever became of stdout.
  say("after\n");
  return 0;
}

// Standard output fails for one event, then works again. `how`: "full" or "read-only".
int lost_line(std::string_view how) {
  // Keeps the real stdout reachable under another number while descriptor 1 is replaced.
  const int saved = dup(STDOUT_FILENO);
  // /dev/full accepts the open but fails each write with ENOSPC; a descriptor opened for reading
  // fails with EBADF.
  const int broken = how == "full" ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                   : open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (saved < 0 || broken < 0 || dup2(broken, STDOUT_FILENO) < 0) {
    // Status 2 means that the setup failed, not the output being tested.
    return 2;
  }
  install();
  trace::info("t", "lost");
  if (dup2(saved, STDOUT_FILENO) < 0) {
    return 2;
  }
  trace::info("t", "kept");
  return 0;
}

int full_stdout_and_stderr() {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0 || dup2(full, STDOUT_FILENO) < 0 || dup2(full, STDERR_FILENO) < 0) {
    return 2;
  }
  install();
  trace::info("t", "lost");
  return 0;
}

int program_output_order() {
  // Nothing below flushes stdio: the order rests on each event writing out the program's pending
  // text first. The final text is left to the flush at normal exit.
  install();
  std::printf("printf one\n");
  trace::info("t", "first");
  std::cout << "cout one\n";
  trace::info("t", "second");
  std::printf("no line end");
  trace::info("t", "third");
  std::cout << "cout last";
  return 0;
}

int many_threads(int threads, int events) {
  install();
  std::latch start(threads);
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // The latch is captured by reference, which holds because all workers are joined before it
    // goes; t is copied since the loop changes it.
    workers.emplace_back([&start, t, events] {
      const auto span = trace::info_span("worker", trace::field("index", t));
      const auto in_span = span.enter();
      // Lines above the pipe's atomic size need the stream lock to stay whole.
      const std::string long_text(10000, static_cast<char>('a' + t % 26));
      // Waits until each worker has its span and text ready, so that the emitting overlaps as much
      // as possible.
      start.arrive_and_wait();
      for (int seq = 0; seq < events; ++seq) {
        const std::string_view text =
            seq % 16 == 0 ? std::string_view(long_text) : std::string_view("q\"\\\n\x01 \xC3\xA9");
        trace::info("threads", "event", trace::field("thread", t), trace::field("seq", seq),
                    trace::field("text", text));
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  return 0;
}

// Many events of `bytes` of text each, far more than a pipe holds.
int big_events(int events, int bytes) {
  install();
  for (int seq = 0; seq < events; ++seq) {
    // The letter follows the sequence number (27 gives 'b'), so a piece of another event inside a
    // line would show.
    const std::string text(static_cast<std::size_t>(bytes), static_cast<char>('a' + seq % 26));
    trace::info("big", "event", trace::field("seq", seq), trace::field("text", text));
  }
  return 0;
}

// volatile sig_atomic_t is the type that a signal handler may write and normal code may read.
volatile std::sig_atomic_t interruptions = 0;
void count_interruption(int /*signal*/) { interruptions = interruptions + 1; }

int interrupted_writes() {
  struct sigaction action {};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
  sigaction(SIGALRM, &action, nullptr);
  // Interval and first expiry are both 200 microseconds, so signals keep arriving throughout the
  // long write.
  const itimerval every{{0, 200}, {0, 200}};
  setitimer(ITIMER_REAL, &every, nullptr);

  // 4194304 bytes, far more than a pipe holds, so the write must wait for the reader many times.
  std::string big(4 << 20, 'x');
  big.back() = '\n';
  const auto first = trace::write_line(trace::StdStream::out, big);
  const auto second = trace::write_line(trace::StdStream::out, "end\n");

  // An all-zero timer value disarms the timer before anything is reported.
  const itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  if (!first || !second) {
    return 3;
  }
  // The number of signals varies from run to run, so it is reduced to 0 or 1.
  say("interruptions " + std::to_string(interruptions > 0 ? 1 : 0) + "\n");
  return 0;
}

int before_installation() {
  trace::info("t", "before");
  const auto early = trace::info_span("early", trace::field("k", 1));
  // Read before the installation, so it tells how the span was created.
  const bool disabled = early.is_disabled();
  install();
  {
    const auto in_early = early.enter();
    trace::info("t", "after");
  }
  say(disabled ? "early span disabled\n" : "early span enabled\n");
  return 0;
}

class Quiet final : public trace::Receiver {
 public:
  void on_event(const trace::Event& /*event*/) override {}
};

int install_race(int threads) {
  std::latch start(threads);
  std::atomic<int> installed{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> racers;
  racers.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    racers.emplace_back([&] {
      // Lines the threads up so that their installation attempts collide.
      start.arrive_and_wait();
      const auto result = trace::set_global_default(std::make_unique<Quiet>());
      if (result) {
        ++installed;
      } else if (result.error().debug_description().find(
                     "a global default trace dispatcher has already been set") !=
                 std::string::npos) {
        ++refused;
      }
    });
  }
  for (auto& racer : racers) {
    racer.join();
  }
  say("installed " + std::to_string(installed) + " refused " + std::to_string(refused) + "\n");
  return 0;
}

// The program's own output, still in its stdio buffer and larger than a pipe holds, then an event.
int pending_output(std::size_t bytes) {
  install();
  // Static because stdio still uses the buffer at exit, after this function has returned. Twice
  // the size leaves room for the whole text: 200005 bytes in 400000, so stdio has no reason to
  // flush early.
  static std::vector<char> buffer(2 * bytes);
  // Has to come before the first output to stdout.
  if (std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size()) != 0) {
    return 1;
  }
  std::fputs(std::string(bytes, 'p').c_str(), stdout);
  std::fputs(" end\n", stdout);
  trace::info("t", "after");
  return std::ferror(stdout) != 0 ? 2 : 0;
}

// Names a parent whose span has closed: alone, inside another span, and for a new span.
void name_closed(const trace::Parent& parent, std::string_view label) {
  // The caller must have let the span close already. No span is entered here, so the event ends up
  // without one.
  trace::info(parent, "t", std::string(label) + " closed");
  const auto outer = trace::info_span("outer");
  const auto in_outer = outer.enter();
  trace::info(parent, "t", std::string(label) + " closed in outer");
  // Names the closed parent while outer is entered, to show which parent the new span gets
  // instead.
  const auto child = trace::info_span(parent, "child");
  const auto in_child = child.enter();
  trace::info("t", std::string(label) + " in child");
}

// Parents kept past the close of their spans, in the ways a program keeps values.
int closed_parents() {
  install();
  struct Holder {
    trace::Parent parent;
  };
  Holder stored;
  std::optional<trace::Parent> optional;
  {
    const auto span = trace::info_span(trace::no_parent, "stored");
    stored.parent = span;
    optional.emplace(span);
    // Emitted while the span is open, as the contrast to the lines that follow its close.
    trace::info(stored.parent, "t", "stored open");
  }
  name_closed(stored.parent, "stored");
  name_closed(*optional, "optional");

  // The span handle is a temporary that dies at the end of this statement, so the parent is
  // already closed on the next line.
  const trace::Parent temporary = trace::info_span("temporary");
  name_closed(temporary, "temporary");

  std::latch closed(1);
  std::thread other;
  {
    const auto span = trace::info_span("shared");
    // The Parent is copied into the thread while the span is open. The latch holds the thread back
    // until the block has ended and the span's handle is gone; without it, "copied" could still
    // find the span open.
    other = std::thread([copy = trace::Parent(span), &closed] {
      closed.wait();
      name_closed(copy, "copied");
    });
  }
  closed.count_down();
  other.join();
  return 0;
}

}  // namespace

// The modes that take numbers rely on the caller to pass them: "threads 8 400" runs
// many_threads(8, 400). An unknown mode, or lost-line without its argument, ends with 64, which a
// test expecting 0 reports as a failure.
int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "examples") return examples();
  if (mode == "one-event") return one_event();
  if (mode == "lost-line" && argc > 2) return lost_line(argv[2]);
  if (mode == "full-stdout-and-stderr") return full_stdout_and_stderr();
  if (mode == "order") return program_output_order();
  if (mode == "threads") return many_threads(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "big-events") return big_events(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "interrupted") return interrupted_writes();
  if (mode == "before-installation") return before_installation();
  if (mode == "install-race") return install_race(std::atoi(argv[2]));
  if (mode == "closed-parents") return closed_parents();
  if (mode == "pending-output") return pending_output(std::strtoul(argv[2], nullptr, 10));
  return 64;
}
