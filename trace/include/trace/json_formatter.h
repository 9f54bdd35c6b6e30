// The receiver that writes every event as one compact JSON object per line:
//
//   {"timestamp":"1532","level":"INFO","fields":{"message":"hello"},"target":"login",
//    "span":{...},"spans":[...],"threadId":"ThreadId(1)"}
//
// "span" and "spans" appear only for events that have a span. Each line is formatted on the
// emitting thread into that thread's reused buffer and goes to its sink in one call. Values and
// the timestamp are rendered with no lock held; a span's fields, rendered when recorded, are
// copied in under that span's own lock, which a record of the same span takes only to swap in its
// new rendering. A line the sink fails to take is lost and reported on standard error; the next
// one is written as usual.
#pragma once

#include <concepts>
#include <memory>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "trace/level.h"
#include "trace/receiver.h"
#include "trace/stdio.h"
#include "trace/value.h"

namespace trace {

// The source of each line's "timestamp". Called concurrently from every emitting thread.
class TimestampSource {
 public:
  virtual ~TimestampSource() = default;

  // Writes the timestamp of the event being formatted now; fails only when `w` does.
  virtual FormatResult format_time(Writer& w) const = 0;

 protected:
  TimestampSource() = default;
  TimestampSource(const TimestampSource&) = default;
  TimestampSource& operator=(const TimestampSource&) = default;
};

// Where finished lines go. Called concurrently from every emitting thread.
class LineSink {
 public:
  virtual ~LineSink() = default;

  // Takes one whole line, "\n" included.
  virtual tl::expected<void, WriteError> write_line(std::string_view line) = 0;

 protected:
  LineSink() = default;
  LineSink(const LineSink&) = default;
  LineSink& operator=(const LineSink&) = default;
};

// Builds the JSON line receiver. Defaults: most verbose level written "INFO", no thread ids, no
// timestamp source (no "timestamp" key), lines to standard output.
class JsonFormatterBuilder {
 public:
  JsonFormatterBuilder();
  JsonFormatterBuilder(JsonFormatterBuilder&&) noexcept;
  JsonFormatterBuilder& operator=(JsonFormatterBuilder&&) noexcept;
  ~JsonFormatterBuilder();

  // The most verbose level written.
  JsonFormatterBuilder& with_max_level(Level level);
  JsonFormatterBuilder& with_thread_ids(bool shown);
  JsonFormatterBuilder& with_timer(std::unique_ptr<TimestampSource> timer);
  template <std::derived_from<TimestampSource> T>
  JsonFormatterBuilder& with_timer(T timer) {
    return with_timer(std::make_unique<T>(std::move(timer)));
  }
  JsonFormatterBuilder& with_sink(std::unique_ptr<LineSink> sink);

  // Moves the timer and the sink into the receiver.
  std::unique_ptr<Receiver> build();

 private:
  Level max_level_ = Level::info;
  bool thread_ids_ = false;
  std::unique_ptr<TimestampSource> timer_;
  std::unique_ptr<LineSink> sink_;
};

}  // namespace trace
