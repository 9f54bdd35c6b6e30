// Trace events: a level, a target naming the part of the program that emits, and fields in the
// order given, the message first when there is one.
//
//   trace::info("login", "hello");
//   trace::debug("login", "step done", trace::field("step", 3));
//   trace::warn(parent_span, "login", "retry");        // explicit parent
//   trace::error(trace::no_parent, "login", trace::field("code", 7));
//
// Each event reaches the installed receiver synchronously on the emitting thread. With none
// installed, an event costs one atomic load once its arguments are evaluated; they are evaluated
// as for any call, so an argument that formats or allocates still does.
//
// An emitting call throws what the receiver throws. The JSON line receiver throws
// std::runtime_error ("failed printing to stderr: ...") when its sink (standard output by default)
// fails to take a line and the report of that loss cannot be written to standard error either.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "trace/level.h"
#include "trace/receiver.h"
#include "trace/span.h"
#include "trace/value.h"

namespace trace {

// What a receiver sees of one event; valid during the on_event call only.
class Event {
 public:
  // `explicit_parent` is the span that `parent` names, held open by the caller for the call; empty
  // when it names none or the span has closed.
  Event(Level level, std::string_view target, std::span<const Field> fields,
        const Parent& parent TRACE_LIFETIME_BOUND, SpanRef explicit_parent,
        SpanRef current_span) noexcept
      : level_(level),
        target_(target),
        fields_(fields),
        parent_(&parent),
        explicit_parent_(explicit_parent),
        current_span_(current_span) {}

  Level level() const noexcept { return level_; }
  std::string_view target() const noexcept { return target_; }
  // The message, when given, is the first field, "message".
  std::span<const Field> fields() const noexcept { return fields_; }
  // The parent as the event named it.
  const Parent& parent() const noexcept { return *parent_; }
  // The span the event names as its parent, if it is still open; empty otherwise.
  SpanRef explicit_parent() const noexcept { return explicit_parent_; }
  // The emitting thread's current span; empty when it has none.
  SpanRef current_span() const noexcept { return current_span_; }

 private:
  Level level_;
  std::string_view target_;
  std::span<const Field> fields_;
  const Parent* parent_;
  SpanRef explicit_parent_;
  SpanRef current_span_;
};

namespace internal {
void dispatch_event(Receiver& receiver, Level level, const Parent& parent, std::string_view target,
                    std::span<const Field> fields);
}  // namespace internal

template <internal::FieldArg... Fs>
void event(Level level, const Parent& parent, std::string_view target, std::string_view message,
           const Fs&... fields) {
  Receiver* receiver = internal::global_default();
  if (receiver == nullptr) {
    return;
  }
  const std::array<Field, 1 + sizeof...(Fs)> all{Field("message", Value::string(message)),
                                                 fields...};
  internal::dispatch_event(*receiver, level, parent, target, all);
}

template <internal::FieldArg... Fs>
void event(Level level, const Parent& parent, std::string_view target, const Fs&... fields) {
  Receiver* receiver = internal::global_default();
  if (receiver == nullptr) {
    return;
  }
  const std::array<Field, sizeof...(Fs)> all{fields...};
  internal::dispatch_event(*receiver, level, parent, target, all);
}

template <internal::FieldArg... Fs>
void event(Level level, std::string_view target, std::string_view message, const Fs&... fields) {
  event(level, Parent(), target, message, fields...);
}

template <internal::FieldArg... Fs>
void event(Level level, std::string_view target, const Fs&... fields) {
  event(level, Parent(), target, fields...);
}

// event(Level::x, ...) for each level. Always inlined, so that a literal target or message keeps
// its length known where it is written instead of being measured again on every event.
template <class... Args>
[[gnu::always_inline]] inline void trace(Args&&... args) {
  event(Level::trace, std::forward<Args>(args)...);
}
template <class... Args>
[[gnu::always_inline]] inline void debug(Args&&... args) {
  event(Level::debug, std::forward<Args>(args)...);
}
template <class... Args>
[[gnu::always_inline]] inline void info(Args&&... args) {
  event(Level::info, std::forward<Args>(args)...);
}
template <class... Args>
[[gnu::always_inline]] inline void warn(Args&&... args) {
  event(Level::warn, std::forward<Args>(args)...);
}
template <class... Args>
[[gnu::always_inline]] inline void error(Args&&... args) {
  event(Level::error, std::forward<Args>(args)...);
}

}  // namespace trace
