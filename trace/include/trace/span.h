// Spans: named, levelled periods of work that events happen inside.
//
// A span is made with its fields and a parent fixed at creation (the thread's current span unless
// another is named, or none), gains or replaces fields later, and is entered and left on a thread
// through an EnteredSpan guard. `Span` handles share one record, which any thread may use; the
// span closes when its last handle goes. Spans made while no receiver is installed, or at a level
// the receiver does not take, are disabled: every operation on them does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "trace/level.h"
#include "trace/receiver.h"
#include "trace/value.h"

namespace trace {

namespace internal {
struct SpanRecord;
struct SpanAccess;
}  // namespace internal

class Span;
class EnteredSpan;

// A non-owning view of a span record, for receivers. Every accessor requires a non-empty view; it
// stays valid while some handle of the span, or a span below it, lives.
class SpanRef {
 public:
  constexpr SpanRef() noexcept = default;

  explicit operator bool() const noexcept { return record_ != nullptr; }

  // Unique in the process, from 1 upwards.
  std::uint64_t id() const noexcept;
  std::string_view name() const noexcept;
  Level level() const noexcept;
  // The parent fixed at creation; empty for a root span.
  SpanRef parent() const noexcept;
  // What the receiver's on_new_span returned.
  SpanExtension* extension() const noexcept;
  // A new handle of the same span.
  Span to_span() const noexcept;

  friend bool operator==(SpanRef, SpanRef) noexcept = default;

 private:
  friend struct internal::SpanAccess;
  explicit constexpr SpanRef(const internal::SpanRecord* record) noexcept : record_(record) {}

  const internal::SpanRecord* record_ = nullptr;
};

class Span {
 public:
  // A disabled span.
  constexpr Span() noexcept = default;

  Span(const Span& other) noexcept;
  Span(Span&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  Span& operator=(const Span& other) noexcept;
  Span& operator=(Span&& other) noexcept;
  ~Span();

  bool is_disabled() const noexcept { return record_ == nullptr; }
  SpanRef ref() const noexcept;

  // Makes this span the calling thread's current span until the guard goes.
  [[nodiscard]] EnteredSpan enter() const;

  // Records fields; a later value of a name replaces the earlier one.
  void record(std::span<const Field> fields) const;
  template <internal::FieldArg... Fs>
  void record(const Fs&... fields) const {
    const std::array<Field, sizeof...(Fs)> all{fields...};
    record(std::span<const Field>(all));
  }
  template <class T>
  void record(std::string_view name, const T& value) const {
    const Field one = field(name, value);
    record(std::span<const Field>(&one, 1));
  }

 private:
  friend struct internal::SpanAccess;
  friend class Parent;

  internal::SpanRecord* record_ = nullptr;
};

// Keeps a span entered on the thread that made the guard. Not copyable or movable: keep it in the
// scope that the span covers.
class [[nodiscard]] EnteredSpan {
 public:
  EnteredSpan(const EnteredSpan&) = delete;
  EnteredSpan& operator=(const EnteredSpan&) = delete;
  ~EnteredSpan();

 private:
  friend class Span;
  explicit EnteredSpan(internal::SpanRecord* record);

  internal::SpanRecord* record_;
};

namespace internal {
void release_weak(SpanRecord* record) noexcept;
}  // namespace internal

// The parent an event or a span names: the thread's current span (the default), an explicit span,
// or none. A disabled span named as parent counts as none. A Parent may be copied and kept for as
// long as the program likes without holding its span open: while the span is open, an event or a
// span that names it gets it as parent; once it has closed, they get the thread's current span,
// as if no parent had been named.
class Parent {
 public:
  constexpr Parent() noexcept = default;
  Parent(const Span& span) noexcept;  // NOLINT(google-explicit-constructor): reads as the span
  Parent(const Parent& other) noexcept;
  Parent(Parent&& other) noexcept
      : kind_(other.kind_), record_(std::exchange(other.record_, nullptr)) {}
  Parent& operator=(const Parent& other) noexcept;
  Parent& operator=(Parent&& other) noexcept;
  constexpr ~Parent() {
    if (record_ != nullptr) {
      internal::release_weak(record_);
    }
  }

  static constexpr Parent none() noexcept { return Parent(Kind::none); }

  bool is_contextual() const noexcept { return kind_ == Kind::contextual; }
  bool is_none() const noexcept { return kind_ == Kind::none; }
  // A new handle of the explicit parent while it is open; disabled when it has closed or when no
  // span was named.
  Span lock() const noexcept;

 private:
  friend struct internal::SpanAccess;
  enum class Kind : std::uint8_t { contextual, none, explicit_span };
  explicit constexpr Parent(Kind kind) noexcept : kind_(kind) {}

  Kind kind_ = Kind::contextual;
  internal::SpanRecord* record_ = nullptr;  // a weak reference: keeps the storage, not the span
};

// Declares that an event or a span has no parent.
inline constexpr Parent no_parent = Parent::none();

// A new handle of the calling thread's current span; disabled when it has none.
Span current_span();

namespace internal {
Span new_span(Receiver& receiver, Level level, const Parent& parent, std::string_view name,
              std::span<const Field> fields);
}  // namespace internal

template <internal::FieldArg... Fs>
Span span(Level level, const Parent& parent, std::string_view name, const Fs&... fields) {
  Receiver* receiver = internal::global_default();
  if (receiver == nullptr) {
    return {};
  }
  const std::array<Field, sizeof...(Fs)> all{fields...};
  return internal::new_span(*receiver, level, parent, name, all);
}

template <internal::FieldArg... Fs>
Span span(Level level, std::string_view name, const Fs&... fields) {
  return span(level, Parent(), name, fields...);
}

// span(Level::x, ...) for each level: (name, fields...) or (parent, name, fields...).
template <class... Args>
Span trace_span(Args&&... args) {
  return span(Level::trace, std::forward<Args>(args)...);
}
template <class... Args>
Span debug_span(Args&&... args) {
  return span(Level::debug, std::forward<Args>(args)...);
}
template <class... Args>
Span info_span(Args&&... args) {
  return span(Level::info, std::forward<Args>(args)...);
}
template <class... Args>
Span warn_span(Args&&... args) {
  return span(Level::warn, std::forward<Args>(args)...);
}
template <class... Args>
Span error_span(Args&&... args) {
  return span(Level::error, std::forward<Args>(args)...);
}

}  // namespace trace
