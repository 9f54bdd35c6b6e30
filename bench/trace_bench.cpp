// Cost of one trace event: formatted into memory, and written end to end to standard output on
// /dev/null beside a bare write(2) of the same bytes. Reports heap allocations per event.
//
// Standard output is moved to /dev/null before anything runs; the report goes to standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "monotonic_clock_internal.h"
#include "talvore/monotonic_clock.h"
#include "trace/trace.h"

namespace {

// Sends lines to standard output as the installed output does, or keeps the last in memory.
class SwitchableSink final : public trace::LineSink {
 public:
  tl::expected<void, trace::WriteError> write_line(std::string_view line) override {
    if (to_stdout) {
      return trace::write_line(trace::StdStream::out, line);
    }
    last_line.assign(line);
    return {};
  }

  bool to_stdout = false;
  std::string last_line;
};

SwitchableSink* sink = nullptr;

SwitchableSink& installed_sink() {
  if (sink == nullptr) {
    auto own = std::make_unique<SwitchableSink>();
    sink = own.get();
    auto receiver = trace::JsonFormatterBuilder()
                        .with_max_level(trace::Level::trace)
                        .with_thread_ids(true)
                        .with_timer(talvore::MonotonicClock(talvore::internal::MonotonicClockKey()))
                        .with_sink(std::move(own))
                        .build();
    if (!trace::set_global_default(std::move(receiver))) {
      std::abort();
    }
  }
  return *sink;
}

void hello() { trace::info("login_scenario", "hello"); }

void step_done() { trace::debug("login_scenario", "step done", trace::field("step", 3)); }

// The example's spans, entered: "run", then "login" with its two fields.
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

void emit_events(benchmark::State& state, void (*emit)()) {
  emit();  // grows the thread's buffer
  const auto before = test_support::allocation_count();
  for (auto _ : state) {
    emit();
  }
  state.counters["allocs_per_event"] =
      benchmark::Counter(static_cast<double>(test_support::allocation_count() - before),
                         benchmark::Counter::kAvgIterations);
}

void write_bytes(benchmark::State& state, void (*emit)()) {
  SwitchableSink& out = installed_sink();
  out.to_stdout = false;
  emit();
  const std::string line = out.last_line;
  for (auto _ : state) {
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void BM_EventWithoutReceiver(benchmark::State& state) {
  if (sink != nullptr) {
    state.SkipWithError("a receiver is installed already: run this one first");
    return;
  }
  emit_events(state, step_done);
}
BENCHMARK(BM_EventWithoutReceiver);

void BM_FormatHello(benchmark::State& state) {
  installed_sink().to_stdout = false;
  emit_events(state, hello);
}
BENCHMARK(BM_FormatHello);

void BM_FormatStepDoneInSpans(benchmark::State& state) {
  installed_sink().to_stdout = false;
  const ExampleSpans spans;
  emit_events(state, step_done);
}
BENCHMARK(BM_FormatStepDoneInSpans);

void BM_EndToEndHello(benchmark::State& state) {
  installed_sink().to_stdout = true;
  emit_events(state, hello);
}
BENCHMARK(BM_EndToEndHello);

void BM_BareWriteHello(benchmark::State& state) { write_bytes(state, hello); }
BENCHMARK(BM_BareWriteHello);

void BM_EndToEndStepDoneInSpans(benchmark::State& state) {
  installed_sink().to_stdout = true;
  const ExampleSpans spans;
  emit_events(state, step_done);
}
BENCHMARK(BM_EndToEndStepDoneInSpans);

void BM_BareWriteStepDoneInSpans(benchmark::State& state) {
  const ExampleSpans spans;
  write_bytes(state, step_done);
}
BENCHMARK(BM_BareWriteStepDoneInSpans);

}  // namespace

int main(int argc, char** argv) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter report;
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  return 0;
}
