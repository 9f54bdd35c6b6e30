#include "trace/json_formatter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json_writer.h"
#include "span_record.h"
#include "trace/event.h"
#include "trace/span.h"

namespace trace {
namespace {

constexpr std::string_view formatter_name = "trace::JsonFormatter";

class StdoutSink final : public LineSink {
 public:
  tl::expected<void, WriteError> write_line(std::string_view line) override {
    return trace::write_line(StdStream::out, line);
  }
};

bool is_text_form(ValueKind kind) noexcept {
  return kind == ValueKind::i128 || kind == ValueKind::u128 || kind == ValueKind::error ||
         kind == ValueKind::debug;
}

bool is_rendered(ValueKind kind) noexcept {
  return kind == ValueKind::error || kind == ValueKind::debug;
}

// Room that put_value needs for a value that is not rendered through a Writer.
std::size_t value_room(const Value& value, bool in_span) noexcept {
  switch (value.kind()) {
    case ValueKind::f64:
      return internal::max_f64_bytes;
    case ValueKind::string:
      return internal::json_string_room(value.as_string()) + 2;
    case ValueKind::bytes:
      return in_span ? internal::bytes_array_room(value.as_bytes().size())
                     : internal::bytes_text_room(value.as_bytes().size());
    case ValueKind::i128:
    case ValueKind::u128:
      return internal::max_decimal_bytes + 2;
    default:
      return 20;  // null, 64-bit integers, booleans
  }
}

char* put_value(char* at, const Value& value, bool in_span) noexcept {
  switch (value.kind()) {
    case ValueKind::f64:
      return internal::put_json_f64(at, value.as_f64());
    case ValueKind::i64:
      return internal::put_decimal(at, value.as_i64());
    case ValueKind::u64:
      return internal::put_decimal(at, value.as_u64());
    case ValueKind::boolean:
      return internal::put_raw(at, value.as_bool() ? "true" : "false");
    case ValueKind::string:
      *at++ = '"';
      at = internal::put_json_string_body(at, value.as_string());
      *at++ = '"';
      return at;
    case ValueKind::bytes:
      return in_span ? internal::put_bytes_array(at, value.as_bytes())
                     : internal::put_bytes_text(at, value.as_bytes());
    case ValueKind::i128:
      *at++ = '"';
      at = internal::put_decimal(at, value.as_i128());
      *at++ = '"';
      return at;
    case ValueKind::u128:
      *at++ = '"';
      at = internal::put_decimal(at, value.as_u128());
      *at++ = '"';
      return at;
    default:
      return internal::put_raw(at, "null");
  }
}

// Writes an event field `"name":value`, with a comma before it unless it is the first. A value that
// reports failure while rendering keeps what it wrote: every line is built in memory and written.
void write_member(internal::TextBuffer& out, bool first, std::string_view name,
                  const Value& value) {
  const bool rendered = is_rendered(value.kind());
  char* at = out.reserve(internal::json_string_room(name) + 5 +
                         (rendered ? 0 : value_room(value, /*in_span=*/false)));
  if (!first) {
    *at++ = ',';
  }
  *at++ = '"';
  at = internal::put_json_string_body(at, name);
  at = internal::put_raw(at, "\":");
  if (!rendered) {
    out.commit(put_value(at, value, /*in_span=*/false));
    return;
  }
  *at++ = '"';
  out.commit(at);
  internal::JsonStringBodyWriter text(out);
  static_cast<void>(value.write_text(text));
  text.finish();
  out.push_back('"');
}

// Guards a span's rendered object. Holders only copy or swap a finished string, so a waiter
// yields its time slice and tries again rather than sleeping until it is woken.
class SpinLock {
 public:
  void lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
      }
    }
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// A span's recorded fields, kept rendered: formatting an event copies one finished object.
class SpanFields final : public SpanExtension {
 public:
  SpanFields(std::string_view name, std::span<const Field> fields) {
    name_.append("\"name\":");
    internal::write_json_string(name_, name);
    merge(render(fields));
    object_ = render_object();
  }

  void record(std::span<const Field> fields) {
    // Rendering runs user code, which may itself trace: no lock is held while it runs.
    auto rendered = render(fields);
    const std::lock_guard writing(recording_);
    merge(std::move(rendered));
    std::string object = render_object();
    const std::lock_guard reading(reading_);
    object_.swap(object);
  }

  void append_to(internal::TextBuffer& out) const {
    for (;;) {
      std::size_t size = 0;
      {
        const std::lock_guard reading(reading_);
        size = object_.size();
        if (out.room() >= size) {
          out.append(object_);
          return;
        }
      }
      // Grows outside the lock; the object may have changed meanwhile, so look again.
      out.reserve(size);
    }
  }

 private:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  static void write_value(internal::TextBuffer& out, const Value& value) {
    if (!is_rendered(value.kind())) {
      out.commit(put_value(out.reserve(value_room(value, /*in_span=*/true)), value, true));
      return;
    }
    out.push_back('"');
    internal::JsonStringBodyWriter text(out);
    static_cast<void>(value.write_text(text));
    text.finish();
    out.push_back('"');
  }

  static Entries render(std::span<const Field> fields) {
    Entries entries;
    internal::TextBuffer json;
    for (const Field& field : fields) {
      const Value& value = field.value();
      std::string_view name = field.name();
      if (value.kind() == ValueKind::none) {
        continue;
      }
      if (is_text_form(value.kind())) {
        if (name.starts_with("log.")) {
          continue;
        }
        if (name.starts_with("r#")) {
          name.remove_prefix(2);
        }
      }
      write_value(json, value);
      entries.emplace_back(name, json.view());
      json.clear();
    }
    return entries;
  }

  void merge(Entries entries) {
    for (auto& entry : entries) {
      const auto at = std::lower_bound(
          fields_.begin(), fields_.end(), entry.first,
          [](const auto& existing, const std::string& name) { return existing.first < name; });
      if (at != fields_.end() && at->first == entry.first) {
        at->second = std::move(entry.second);
      } else {
        fields_.insert(at, std::move(entry));
      }
    }
  }

  std::string render_object() const {
    std::string object(1, '{');
    for (const auto& [name, json] : fields_) {
      internal::write_json_string(object, name);
      object.append(1, ':').append(json).append(1, ',');
    }
    // The name always comes last, after a recorded field that happens to be called "name" too.
    object.append(name_).append(1, '}');
    return object;
  }

  std::string name_;
  std::mutex recording_;  // serialises records; guards fields_
  Entries fields_;
  mutable SpinLock reading_;  // guards object_
  std::string object_;
};

// The thread's line buffer. Formatting re-enters when rendering a value emits an event; the inner
// event then takes a fresh buffer. The trivially destructible flag marks the buffer gone while
// the thread is being torn down.
thread_local bool line_buffer_gone = false;

// The "span" and "spans" part of the thread's last line, and what it was made from. Events in a
// row mostly share their spans, and one copy of the part costs less than taking each span's lock
// and copying its object. Span ids are never reused, and the record count changes with any span's
// fields, so a part that matches all four is still right.
struct SpanPart {
  const void* formatter = nullptr;
  std::uint64_t records = 0;
  std::uint64_t span_id = 0;
  std::uint64_t current_id = 0;  // 0: no current span
  std::string text;
  std::vector<SpanRef> chain;  // room to walk the current span's ancestors in
};

struct LineBuffer {
  internal::TextBuffer text;
  SpanPart span_part;
  bool in_use = false;

  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { line_buffer_gone = true; }
};

thread_local LineBuffer line_buffer;

class JsonFormatter final : public Receiver {
 public:
  JsonFormatter(Level max_level, bool thread_ids, std::unique_ptr<TimestampSource> timer,
                std::unique_ptr<LineSink> sink)
      : max_level_(max_level),
        thread_ids_(thread_ids),
        timer_(std::move(timer)),
        sink_(std::move(sink)) {}

  bool enabled(Level level) const override { return level_admitted(level, max_level_); }

  std::unique_ptr<SpanExtension> on_new_span(SpanRef span, std::span<const Field> fields) override {
    return std::make_unique<SpanFields>(span.name(), fields);
  }

  void on_record(SpanRef span, std::span<const Field> fields) override {
    if (SpanFields* own = own_fields(span)) {
      own->record(fields);
      // After the new object is in place: a thread that sees the new count renders it.
      records_.fetch_add(1, std::memory_order_release);
    }
  }

  void on_event(const Event& event) override {
    if (line_buffer_gone || line_buffer.in_use) {
      internal::TextBuffer fresh;
      format(fresh, event, nullptr);
      write(fresh.view());
      return;
    }
    class Release {
     public:
      explicit Release(LineBuffer& buffer) noexcept : buffer_(buffer) { buffer_.in_use = true; }
      Release(const Release&) = delete;
      Release& operator=(const Release&) = delete;
      ~Release() {
        buffer_.text.clear();  // keeps its capacity for the next event
        buffer_.in_use = false;
      }

     private:
      LineBuffer& buffer_;
    };
    const Release release(line_buffer);
    format(line_buffer.text, event, &line_buffer.span_part);
    write(line_buffer.text.view());
  }

 private:
  SpanFields* own_fields(SpanRef span) const noexcept {
    const internal::SpanRecord* record = internal::SpanAccess::record(span);
    if (&record->receiver != this) {
      return nullptr;
    }
    return static_cast<SpanFields*>(record->extension.get());
  }

  void append_span(internal::TextBuffer& out, SpanRef span) const {
    if (const SpanFields* own = own_fields(span)) {
      own->append_to(out);
    } else {
      out.append("{\"name\":");
      internal::write_json_string(out, span.name());
      out.push_back('}');
    }
  }

  // Outermost first; the innermost span was written already at [at, at + length) when it is the
  // event's span too. The chain is walked into `chain` rather than by recursion, so that any depth
  // fits a small stack; the thread's list keeps its capacity from event to event.
  void append_spans(internal::TextBuffer& out, std::vector<SpanRef>& chain, SpanRef innermost,
                    SpanRef written, std::size_t at, std::size_t length) const {
    chain.clear();
    for (SpanRef span = innermost; span; span = span.parent()) {
      chain.push_back(span);
    }
    for (auto span = chain.rbegin(); span != chain.rend(); ++span) {
      if (span != chain.rbegin()) {
        out.push_back(',');
      }
      if (*span == written) {
        out.append_copy(at, length);
      } else {
        append_span(out, *span);
      }
    }
  }

  static std::uint64_t id_of(SpanRef span) noexcept {
    return span ? internal::SpanAccess::record(span)->id : 0;
  }

  // ,"span":{...},"spans":[...], from the thread's last part when that is still right.
  void append_span_part(internal::TextBuffer& out, SpanRef span, SpanRef current,
                        SpanPart* last) const {
    const std::uint64_t records = records_.load(std::memory_order_acquire);
    const std::uint64_t span_id = id_of(span);
    const std::uint64_t current_id = id_of(current);
    if (last != nullptr && last->formatter == this && last->records == records &&
        last->span_id == span_id && last->current_id == current_id) {
      out.append(last->text);
      return;
    }
    const std::size_t part_at = out.size();
    out.append(R"(,"span":)");
    const std::size_t span_at = out.size();
    append_span(out, span);
    const std::size_t span_length = out.size() - span_at;
    out.append(R"(,"spans":[)");
    if (current) {
      std::vector<SpanRef> fresh;
      append_spans(out, last != nullptr ? last->chain : fresh, current, span, span_at, span_length);
    }
    out.push_back(']');
    if (last != nullptr) {
      // Labelled with the count read before rendering: a record meanwhile only forces a redo.
      last->formatter = this;
      last->records = records;
      last->span_id = span_id;
      last->current_id = current_id;
      last->text.assign(out.view().substr(part_at));
    }
  }

  void format(internal::TextBuffer& out, const Event& event, SpanPart* last) const {
    if (timer_) {
      out.append(R"({"timestamp":")");
      internal::JsonStringBodyWriter timestamp(out);
      static_cast<void>(timer_->format_time(timestamp));
      timestamp.finish();
      out.append(R"(","level":")");
    } else {
      out.append(R"({"level":")");
    }
    char* at = out.reserve(24);
    at = internal::put_raw(at, level_name(event.level()));
    out.commit(internal::put_raw(at, R"(","fields":{)"));
    bool first = true;
    for (const Field& field : event.fields()) {
      if (field.value().kind() != ValueKind::none) {
        write_member(out, first, field.name(), field.value());
        first = false;
      }
    }
    at = out.reserve(internal::json_string_room(event.target()) + 14);
    at = internal::put_raw(at, R"(},"target":")");
    at = internal::put_json_string_body(at, event.target());
    *at++ = '"';
    out.commit(at);

    const SpanRef current = event.current_span();
    const SpanRef span = event.explicit_parent() ? event.explicit_parent() : current;
    if (span) {
      append_span_part(out, span, current, last);
    }
    at = out.reserve(48);
    if (thread_ids_) {
      at = internal::put_raw(at, R"(,"threadId":"ThreadId()");
      at = internal::put_decimal(at, current_thread_id());
      at = internal::put_raw(at, ")\"");  // NOLINT(modernize-raw-string-literal)
    }
    out.commit(internal::put_raw(at, "}\n"));
  }

  // Inlined into on_event rather than called at the end of format: after the system call that
  // writes the line, each return is mispredicted (some 6 ns for every function still on the stack
  // above it), so the fewer frames the better.
  [[gnu::always_inline]] void write(std::string_view line) const {
    const auto written = sink_->write_line(line);
    if (!written) {
      report(written.error());
    }
  }

  // The line is lost; the program goes on. Only a standard error that fails as well stops it.
  static void report(const WriteError& error) {
    std::string message;
    message.append(1, '[')
        .append(formatter_name)
        .append("] Unable to write an event to the Writer for this Subscriber! Error: ")
        .append(error.description())
        .append("\n\n");
    const auto reported = write_line(StdStream::err, message);
    if (!reported) {
      throw std::runtime_error("failed printing to stderr: " + reported.error().description());
    }
  }

  const Level max_level_;
  const bool thread_ids_;
  const std::unique_ptr<TimestampSource> timer_;
  const std::unique_ptr<LineSink> sink_;
  // Changes of recorded span fields so far; tells a thread's SpanPart when it is out of date.
  std::atomic<std::uint64_t> records_{0};
};

}  // namespace

JsonFormatterBuilder::JsonFormatterBuilder() = default;
JsonFormatterBuilder::JsonFormatterBuilder(JsonFormatterBuilder&&) noexcept = default;
JsonFormatterBuilder& JsonFormatterBuilder::operator=(JsonFormatterBuilder&&) noexcept = default;
JsonFormatterBuilder::~JsonFormatterBuilder() = default;

JsonFormatterBuilder& JsonFormatterBuilder::with_max_level(Level level) {
  max_level_ = level;
  return *this;
}

JsonFormatterBuilder& JsonFormatterBuilder::with_thread_ids(bool shown) {
  thread_ids_ = shown;
  return *this;
}

JsonFormatterBuilder& JsonFormatterBuilder::with_timer(std::unique_ptr<TimestampSource> timer) {
  timer_ = std::move(timer);
  return *this;
}

JsonFormatterBuilder& JsonFormatterBuilder::with_sink(std::unique_ptr<LineSink> sink) {
  sink_ = std::move(sink);
  return *this;
}

std::unique_ptr<Receiver> JsonFormatterBuilder::build() {
  std::unique_ptr<LineSink> sink = std::move(sink_);
  if (!sink) {
    sink = std::make_unique<StdoutSink>();
  }
  return std::make_unique<JsonFormatter>(max_level_, thread_ids_, std::move(timer_),
                                         std::move(sink));
}

}  // namespace trace
