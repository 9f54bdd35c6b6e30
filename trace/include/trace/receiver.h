// The receiver of trace events and spans, and its one-time installation as the process-wide
// default.
//
// A receiver is called synchronously on the thread that emits, from any number of threads at
// once; it must be thread-safe. Once installed it stays until the process ends and is never
// destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "trace/level.h"
#include "trace/value.h"

namespace trace {

class Event;
class SpanRef;

// Data a receiver keeps with a span record; destroyed when the span closes (its last handle goes).
class SpanExtension {
 public:
  virtual ~SpanExtension() = default;

 protected:
  SpanExtension() = default;
  SpanExtension(const SpanExtension&) = default;
  SpanExtension& operator=(const SpanExtension&) = default;
};

class Receiver {
 public:
  virtual ~Receiver() = default;

  // Whether events and spans of `level` reach this receiver. A span refused here is disabled.
  virtual bool enabled(Level level) const { return level_admitted(level, Level::trace); }

  // A span was made with `fields` (in the order given). What it returns lives with the span.
  virtual std::unique_ptr<SpanExtension> on_new_span(SpanRef span, std::span<const Field> fields);

  // Fields were recorded on a span after its creation.
  virtual void on_record(SpanRef span, std::span<const Field> fields);

  // The emitting thread entered, or left, a span.
  virtual void on_enter(SpanRef span);
  virtual void on_exit(SpanRef span);

  virtual void on_event(const Event& event) = 0;

 protected:
  Receiver() = default;
  Receiver(const Receiver&) = default;
  Receiver& operator=(const Receiver&) = default;
};

// The refusal of a second installation.
class SetDefaultError {
 public:
  // "a global default trace dispatcher has already been set"
  std::string_view message() const noexcept;

  // The message inside the type's name, as debug text shows it.
  std::string debug_description() const;

  friend std::ostream& operator<<(std::ostream& stream, const SetDefaultError& error);
};

// Makes `receiver` (not null) the process-wide default, once per process. A second call, or one
// made while another thread is installing, is refused and `receiver` is destroyed.
tl::expected<void, SetDefaultError> set_global_default(std::unique_ptr<Receiver> receiver);

// The calling thread's id number: unique in the process, handed out from 1 upwards in the order in
// which threads first ask, and never reused.
std::uint64_t current_thread_id() noexcept;

namespace internal {

extern std::atomic<Receiver*> global_receiver;

// The whole cost of an event while nothing is installed.
inline Receiver* global_default() noexcept {
  return global_receiver.load(std::memory_order_acquire);
}

}  // namespace internal

}  // namespace trace
