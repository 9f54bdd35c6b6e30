// Cost of one trace event beside the limits a user compares it with, in one run:
//
//   EndToEnd          the installed trace output (exactly as run_cli_app installs it) writing a
//                     DEBUG event with a message and an integer field inside two spans;
//   BareWrite         one write(2) of the very bytes that event produces;
//   Spdlog            a synchronous spdlog stdout logger that flushes every line, with a pattern
//                     that makes a JSON-looking line of the same message (no fields, no spans);
//   FormatInMemory    a formatter built the same way whose sink drops each line: the cost
//                     without the write.
//
// The first three also run on 8 threads at once (throughput in items_per_second); single-threaded
// runs count heap allocations per event. Standard output is moved to /dev/null before anything
// runs; the report goes to standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "cli_internal.h"
#include "monotonic_clock_internal.h"
#include "talvore/monotonic_clock.h"
#include "trace/trace.h"

namespace {

constexpr int threads = 8;

void step_done() { trace::debug("login_scenario", "step done", trace::field("step", 3)); }

// The spans around the event, entered on the calling thread: "run", then "login" with two fields.
class ExampleSpans {
 public:
  ExampleSpans()
      : run_(trace::info_span("run")),
        in_run_(run_.enter()),
        login_(
            trace::info_span("login", trace::field("user", "guest"), trace::field("attempt", 2))),
        in_login_(login_.enter()) {}

 private:
  trace::Span run_;
  trace::EnteredSpan in_run_;
  trace::Span login_;
  trace::EnteredSpan in_login_;
};

// The line the installed output writes for step_done inside ExampleSpans, read back through a pipe.
std::string example_line;

// Takes each line and drops it.
class DroppingSink final : public trace::LineSink {
 public:
  tl::expected<void, trace::WriteError> write_line(std::string_view line) override {
    benchmark::DoNotOptimize(line.data());
    return {};
  }
};

trace::Receiver& memory_formatter() {
  static const std::unique_ptr<trace::Receiver> receiver =
      trace::JsonFormatterBuilder()
          .with_max_level(trace::Level::trace)
          .with_thread_ids(true)
          .with_timer(talvore::MonotonicClock(talvore::internal::MonotonicClockKey()))
          .with_sink(std::make_unique<DroppingSink>())
          .build();
  return *receiver;
}

spdlog::logger& spdlog_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    auto made = spdlog::stdout_logger_mt("login_scenario");
    made->set_pattern(
        R"line({"timestamp":"%E%f","level":"%l","fields":{"message":"%v"},"target":"%n","threadId":"ThreadId(%t)"})line");
    made->set_level(spdlog::level::trace);
    made->flush_on(spdlog::level::trace);
    return made;
  }();
  return *logger;
}

// Runs `emit` in the timed loop; single-threaded runs report allocations per event (the first
// event, before the loop, grows the thread's buffer).
template <class Emit>
void measure(benchmark::State& state, Emit emit) {
  emit();
  const auto before = test_support::allocation_count();
  for (auto _ : state) {
    emit();
  }
  if (state.threads() == 1) {
    state.counters["allocs_per_event"] =
        benchmark::Counter(static_cast<double>(test_support::allocation_count() - before),
                           benchmark::Counter::kAvgIterations);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EndToEnd(benchmark::State& state) {
  const ExampleSpans spans;
  measure(state, step_done);
}
BENCHMARK(BM_EndToEnd);
BENCHMARK(BM_EndToEnd)->Threads(threads)->UseRealTime();

void BM_BareWrite(benchmark::State& state) {
  measure(state, [&state] {
    if (write(STDOUT_FILENO, example_line.data(), example_line.size()) !=
        static_cast<ssize_t>(example_line.size())) {
      state.SkipWithError("write failed");
    }
  });
}
BENCHMARK(BM_BareWrite);
BENCHMARK(BM_BareWrite)->Threads(threads)->UseRealTime();

void BM_Spdlog(benchmark::State& state) {
  spdlog::logger& logger = spdlog_logger();
  measure(state, [&logger] { logger.debug("step done"); });
}
BENCHMARK(BM_Spdlog);
BENCHMARK(BM_Spdlog)->Threads(threads)->UseRealTime();

enum class ParentChoice { contextual, span_handle, kept_parent };

// The spans are made on this formatter, so that it renders their fields as the installed one does.
// The event names no parent, another open span by its handle (as `trace::info(span, ...)` does), or
// that span through a Parent kept beforehand, which has to be locked for the event.
void format_in_memory(benchmark::State& state, ParentChoice choice) {
  trace::Receiver& receiver = memory_formatter();
  const std::array<trace::Field, 0> run_fields{};
  const std::array login_fields{trace::field("user", "guest"), trace::field("attempt", 2)};
  const trace::Span run =
      trace::internal::new_span(receiver, trace::Level::info, trace::Parent(), "run", run_fields);
  const trace::EnteredSpan in_run = run.enter();
  const trace::Span login = trace::internal::new_span(receiver, trace::Level::info, trace::Parent(),
                                                      "login", login_fields);
  const trace::EnteredSpan in_login = login.enter();
  const trace::Span other = trace::internal::new_span(receiver, trace::Level::info, trace::Parent(),
                                                      "login", login_fields);
  const trace::Parent kept = other;
  const std::array event_fields{trace::Field("message", trace::Value::string("step done")),
                                trace::field("step", 3)};
  const auto emit = [&receiver, &event_fields](const auto& parent) {
    trace::internal::dispatch_event(receiver, trace::Level::debug, parent, "login_scenario",
                                    event_fields);
  };
  switch (choice) {
    case ParentChoice::contextual:
      measure(state, [&emit] { emit(trace::Parent()); });
      break;
    case ParentChoice::span_handle:
      measure(state, [&emit, &other] { emit(other); });
      break;
    case ParentChoice::kept_parent:
      measure(state, [&emit, &kept] { emit(kept); });
      break;
  }
}

void BM_FormatInMemory(benchmark::State& state) {
  format_in_memory(state, ParentChoice::contextual);
}
BENCHMARK(BM_FormatInMemory);

void BM_FormatInMemoryParentSpan(benchmark::State& state) {
  format_in_memory(state, ParentChoice::span_handle);
}
BENCHMARK(BM_FormatInMemoryParentSpan);

void BM_FormatInMemoryKeptParent(benchmark::State& state) {
  format_in_memory(state, ParentChoice::kept_parent);
}
BENCHMARK(BM_FormatInMemoryKeptParent);

// Installs the trace output as run_cli_app does and reads back the example line from a pipe;
// standard output is left on `null`.
bool capture_example_line(int null) {
  talvore::internal::init_tracing_subscriber();
  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0 || dup2(pipe_ends[1], STDOUT_FILENO) < 0) {
    return false;
  }
  {
    const ExampleSpans spans;
    step_done();
  }
  if (dup2(null, STDOUT_FILENO) < 0) {
    return false;
  }
  close(pipe_ends[1]);
  std::array<char, 4096> buffer{};
  for (ssize_t got = 0; (got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
    example_line.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  return !example_line.empty() && example_line.back() == '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || !capture_example_line(null)) {
    std::fputs("cannot capture the example line\n", stderr);
    return 1;
  }
  std::cerr << "example line: " << example_line;
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter report(isatty(STDERR_FILENO) != 0
                                        ? benchmark::ConsoleReporter::OO_Defaults
                                        : benchmark::ConsoleReporter::OO_Tabular);
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  return 0;
}
