#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "span_record.h"
#include "trace/span.h"

namespace trace {
namespace internal {
namespace {

constinit std::atomic<std::uint64_t> last_span_id{0};

void acquire(SpanRecord* record) noexcept {
  if (record != nullptr) {
    record->references.fetch_add(1, std::memory_order_relaxed);
  }
}

void acquire_weak(SpanRecord* record) noexcept {
  if (record != nullptr) {
    record->weak.fetch_add(1, std::memory_order_relaxed);
  }
}

void release(SpanRecord* record) noexcept {
  // The last handle went: the span closes, its extension and its hold on the parent with it. The
  // parent's reference is released by the next round rather than by a nested call, so that a
  // chain of any depth closes on a small stack.
  while (record != nullptr && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    record->extension.reset();
    SpanRecord* const parent = SpanAccess::take(record->parent);
    release_weak(record);
    record = parent;
  }
}

// Spans entered on this thread, innermost last. Each entry holds its span open.
//
// Thread-local objects are destroyed one by one when a thread ends, and code running in a later
// destructor may still emit; the trivially destructible flag tells it the stack is gone.
thread_local bool entered_gone = false;

struct EnteredStack {
  std::vector<Span> spans;

  EnteredStack() = default;
  EnteredStack(const EnteredStack&) = delete;
  EnteredStack& operator=(const EnteredStack&) = delete;
  ~EnteredStack() {
    entered_gone = true;
    const std::vector<Span> closing = std::move(spans);
  }
};

thread_local EnteredStack entered;

std::vector<Span>* entered_spans() noexcept { return entered_gone ? nullptr : &entered.spans; }

}  // namespace

void release_weak(SpanRecord* record) noexcept {
  if (record->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    const std::unique_ptr<SpanRecord> storage(record);
  }
}

Span SpanAccess::adopt(std::unique_ptr<SpanRecord> record) noexcept {
  Span span;
  span.record_ = record.release();
  return span;
}

SpanRef current_span_ref() noexcept {
  const std::vector<Span>* spans = entered_spans();
  if (spans == nullptr || spans->empty()) {
    return {};
  }
  return spans->back().ref();
}

Span new_span(Receiver& receiver, Level level, const Parent& parent, std::string_view name,
              std::span<const Field> fields) {
  if (!receiver.enabled(level)) {
    return {};
  }
  Span parent_span;
  if (!parent.is_none()) {
    // An explicit parent that has closed leaves the choice to the thread, as if none was named.
    parent_span = parent.lock();
    if (parent_span.is_disabled()) {
      parent_span = current_span();
    }
  }
  auto record = std::make_unique<SpanRecord>(
      receiver, last_span_id.fetch_add(1, std::memory_order_relaxed) + 1, level, name,
      std::move(parent_span));
  record->extension = receiver.on_new_span(SpanAccess::ref(record.get()), fields);
  return SpanAccess::adopt(std::move(record));
}

}  // namespace internal

std::uint64_t SpanRef::id() const noexcept { return record_->id; }
std::string_view SpanRef::name() const noexcept { return record_->name; }
Level SpanRef::level() const noexcept { return record_->level; }
SpanRef SpanRef::parent() const noexcept { return record_->parent.ref(); }
SpanExtension* SpanRef::extension() const noexcept { return record_->extension.get(); }

Span SpanRef::to_span() const noexcept {
  // The record is only read through a view; a new handle shares it.
  auto* record =
      const_cast<internal::SpanRecord*>(record_);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  internal::acquire(record);
  return internal::SpanAccess::adopt(std::unique_ptr<internal::SpanRecord>(record));
}

Span::Span(const Span& other) noexcept : record_(other.record_) { internal::acquire(record_); }

Span& Span::operator=(const Span& other) noexcept {
  if (this != &other) {
    internal::acquire(other.record_);
    internal::release(std::exchange(record_, other.record_));
  }
  return *this;
}

Span& Span::operator=(Span&& other) noexcept {
  if (this != &other) {
    internal::release(std::exchange(record_, std::exchange(other.record_, nullptr)));
  }
  return *this;
}

Span::~Span() { internal::release(record_); }

SpanRef Span::ref() const noexcept { return internal::SpanAccess::ref(record_); }

EnteredSpan Span::enter() const { return EnteredSpan(record_); }

void Span::record(std::span<const Field> fields) const {
  if (record_ != nullptr) {
    record_->receiver.on_record(ref(), fields);
  }
}

EnteredSpan::EnteredSpan(internal::SpanRecord* record) : record_(record) {
  std::vector<Span>* spans = internal::entered_spans();
  if (record_ == nullptr || spans == nullptr) {
    record_ = nullptr;
    return;
  }
  internal::acquire(record_);
  spans->push_back(internal::SpanAccess::adopt(std::unique_ptr<internal::SpanRecord>(record_)));
  record_->receiver.on_enter(internal::SpanAccess::ref(record_));
}

EnteredSpan::~EnteredSpan() {
  if (record_ == nullptr) {
    return;
  }
  // The stack still holds the span open while the receiver hears of the exit.
  record_->receiver.on_exit(internal::SpanAccess::ref(record_));
  std::vector<Span>* spans = internal::entered_spans();
  if (spans == nullptr) {
    return;
  }
  // Guards usually go innermost first; one that goes early takes only its own entry away.
  const auto entry = std::find_if(spans->rbegin(), spans->rend(), [this](const Span& span) {
    return internal::SpanAccess::record(span.ref()) == record_;
  });
  if (entry != spans->rend()) {
    spans->erase(std::next(entry).base());
  }
}

Parent::Parent(const Span& span) noexcept
    : kind_(span.is_disabled() ? Kind::none : Kind::explicit_span), record_(span.record_) {
  internal::acquire_weak(record_);
}

Parent::Parent(const Parent& other) noexcept : kind_(other.kind_), record_(other.record_) {
  internal::acquire_weak(record_);
}

Parent& Parent::operator=(const Parent& other) noexcept { return *this = Parent(other); }

Parent& Parent::operator=(Parent&& other) noexcept {
  Parent taken(std::move(other));
  std::swap(kind_, taken.kind_);
  std::swap(record_, taken.record_);  // the reference held before goes with `taken`
  return *this;
}

Span Parent::lock() const noexcept {
  if (record_ == nullptr) {
    return {};
  }
  // Only a span that is still open may gain a handle: a count that reached zero stays there.
  std::size_t references = record_->references.load(std::memory_order_relaxed);
  while (references != 0) {
    if (record_->references.compare_exchange_weak(
            references, references + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return internal::SpanAccess::adopt(std::unique_ptr<internal::SpanRecord>(record_));
    }
  }
  return {};
}

Span current_span() {
  const SpanRef current = internal::current_span_ref();
  return current ? current.to_span() : Span();
}

}  // namespace trace
