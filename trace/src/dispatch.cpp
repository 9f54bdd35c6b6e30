/*
 * Hands each event to a receiver on the emitting thread and keeps the process-wide receiver, which
 * can be installed once. Both dispatch_event overloads ask the receiver about the level first,
 * then work out the event's parent and pass it on with the thread's current span. Installation
 * claims a state flag before it publishes the pointer that global_default() reads.
 */
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "span_record.h"
#include "trace/event.h"
#include "trace/receiver.h"

namespace trace {
namespace internal {

// The release store in set_global_default pairs with the acquire load in global_default(), so a
// thread that sees the pointer also sees the receiver fully built.
constinit std::atomic<Receiver*> global_receiver{nullptr};

namespace {

enum class InstallState : std::uint8_t { none, installing, installed };

constinit std::atomic<InstallState> install_state{InstallState::none};
constinit std::atomic<std::uint64_t> last_thread_id{0};

}  // namespace

void dispatch_event(Receiver& receiver, Level level, const Parent& parent, std::string_view target,
                    std::span<const Field> fields) {
  if (!receiver.enabled(level)) {
    return;
  }
  const SpanRef current = current_span_ref();
  // Null both for a contextual parent and for none; parent.is_none() tells the two apart below.
  const SpanRecord* const named = SpanAccess::record(parent);
  if (named == nullptr) {
    receiver.on_event(Event(level, target, fields, parent.is_none(), SpanRef(), current));
    return;
  }
  if (named == SpanAccess::record(current)) {
    // The thread's stack of entered spans holds its current span open already.
    receiver.on_event(Event(level, target, fields, false, current, current));
    return;
  }
  // The handle must outlive on_event, since another thread may drop the span's last other handle
  // meanwhile. If the span has already closed, the handle is disabled and the event carries an
  // empty explicit parent with the flag false.
  const Span held = parent.lock();
  receiver.on_event(Event(level, target, fields, false, held.ref(), current));
}

// Needs no lock(): the caller's own handle keeps the span open throughout the call.
void dispatch_event(Receiver& receiver, Level level, const Span& parent, std::string_view target,
                    std::span<const Field> fields) {
  if (!receiver.enabled(level)) {
    return;
  }
  receiver.on_event(
      Event(level, target, fields, parent.is_disabled(), parent.ref(), current_span_ref()));
}

}  // namespace internal

std::unique_ptr<SpanExtension> Receiver::on_new_span(SpanRef /*span*/,
                                                     std::span<const Field> /*fields*/) {
  return nullptr;
}
void Receiver::on_record(SpanRef /*span*/, std::span<const Field> /*fields*/) {}
void Receiver::on_enter(SpanRef /*span*/) {}
void Receiver::on_exit(SpanRef /*span*/) {}

std::string_view SetDefaultError::message() const noexcept {
  return "a global default trace dispatcher has already been set";
}

std::string SetDefaultError::debug_description() const {
  std::string text("trace::SetDefaultError{\"");
  text.append(message()).append("\"}");
  return text;
}

std::ostream& operator<<(std::ostream& stream, const SetDefaultError& error) {
  return stream << error.debug_description();
}

tl::expected<void, SetDefaultError> set_global_default(std::unique_ptr<Receiver> receiver) {
  assert(receiver != nullptr);
  auto expected = internal::InstallState::none;
  // Only one caller can move the state away from none. A caller that loses may return its error
  // while global_default() still gives null.
  if (!internal::install_state.compare_exchange_strong(expected, internal::InstallState::installing,
                                                       std::memory_order_acq_rel)) {
    return tl::make_unexpected(SetDefaultError());
  }
  // Installed for good: the receiver is never destroyed, so events on other threads may use it
  // until the process ends.
  internal::global_receiver.store(receiver.release(), std::memory_order_release);
  internal::install_state.store(internal::InstallState::installed, std::memory_order_release);
  return {};
}

std::uint64_t current_thread_id() noexcept {
  thread_local std::uint64_t id = 0;
  if (id == 0) {
    // fetch_add returns the old value, so the first thread gets 0 + 1 = 1, and 0 stays free to
    // mean unassigned.
    id = internal::last_thread_id.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return id;
}

}  // namespace trace
