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
#include <concepts>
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
  // `explicit_parent` is the span the event names as its parent, held open by the caller for the
  // call; empty when it names none, or names one that has closed, which counts as naming none.
  Event(Level level, std::string_view target, std::span<const Field> fields, bool no_parent,
        SpanRef explicit_parent, SpanRef current_span) noexcept
      : level_(level),
        target_(target),
        fields_(fields),
        no_parent_(no_parent),
        explicit_parent_(explicit_parent),
        current_span_(current_span) {}

  Level level() const noexcept { return level_; }
  std::string_view target() const noexcept { return target_; }
  // The message, when given, is the first field, "message".
  std::span<const Field> fields() const noexcept { return fields_; }
  // Whether the event was declared to have no parent (trace::no_parent, or a disabled span).
  bool no_parent() const noexcept { return no_parent_; }
  // The span the event names as its parent, while it is open; empty otherwise.
  SpanRef explicit_parent() const noexcept { return explicit_parent_; }
  // The emitting thread's current span; empty when it has none.
  SpanRef current_span() const noexcept { return current_span_; }

 private:
  Level level_;
  std::string_view target_;
  std::span<const Field> fields_;
  bool no_parent_;
  SpanRef explicit_parent_;
  SpanRef current_span_;
};

namespace internal {

void dispatch_event(Receiver& receiver, Level level, const Parent& parent, std::string_view target,
                    std::span<const Field> fields);
// A span handle holds its span open for the call, so it is named as it is, without a Parent.
void dispatch_event(Receiver& receiver, Level level, const Span& parent, std::string_view target,
                    std::span<const Field> fields);

template <class P>
concept ParentArg = std::same_as<P, Parent> || std::same_as<P, Span>;

}  // namespace internal

template <internal::ParentArg P, internal::FieldArg... Fs>
void event(Level level, const P& parent, std::string_view target, std::string_view message,
           const Fs&... fields) {
  Receiver* receiver = internal::global_default();
  if (receiver == nullptr) {
    return;
  }
  const std::array<Field, 1 + sizeof...(Fs)> all{Field("message", Value::string(message)),
                                                 fields...};
  internal::dispatch_event(*receiver, level, parent, target, all);
}

template <internal::ParentArg P, internal::FieldArg... Fs>
void event(Level level, const P& parent, std::string_view target, const Fs&... fields) {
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
