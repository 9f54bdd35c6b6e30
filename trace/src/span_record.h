// The shared record behind every handle of one span.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "trace/level.h"
#include "trace/receiver.h"
#include "trace/span.h"

namespace trace::internal {

// The extension is set once, before any handle exists; the rest is fixed at creation. The span
// closes when its last handle goes: the extension is destroyed and the hold on the parent passed
// on then, while the storage, name and id included, stays until the last Parent naming it goes.
struct SpanRecord {
  SpanRecord(Receiver& receiver, std::uint64_t id, Level level, std::string_view name, Span parent)
      : receiver(receiver), id(id), level(level), name(name), parent(std::move(parent)) {}

  std::atomic<std::size_t> references{1};  // handles
  std::atomic<std::size_t> weak{1};        // Parents, and one for all handles together
  Receiver& receiver;
  const std::uint64_t id;
  const Level level;
  const std::string name;
  // Holds the parent open while this span lives, so that ancestors can always be walked.
  Span parent;
  std::unique_ptr<SpanExtension> extension;
};

struct SpanAccess {
  static SpanRef ref(const SpanRecord* record) noexcept { return SpanRef(record); }
  static const SpanRecord* record(SpanRef span) noexcept { return span.record_; }
  static const SpanRecord* record(const Parent& parent) noexcept { return parent.record_; }
  // Takes the span's handle out, leaving it disabled; the reference passes to the caller.
  static SpanRecord* take(Span& span) noexcept { return std::exchange(span.record_, nullptr); }
  // Takes over the one reference that a new record starts with.
  static Span adopt(std::unique_ptr<SpanRecord> record) noexcept;
};

// The calling thread's current span; empty when it has none.
SpanRef current_span_ref() noexcept;

}  // namespace trace::internal
