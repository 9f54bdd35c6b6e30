#include "trace/json_formatter.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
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

// A value that reports failure keeps what it wrote: every line is built in memory and written.
void write_value(std::string& out, const Value& value, bool in_span) {
  switch (value.kind()) {
    case ValueKind::none:
      out.append("null");
      return;
    case ValueKind::f64:
      internal::write_json_f64(out, value.as_f64());
      return;
    case ValueKind::i64:
      internal::write_decimal(out, value.as_i64());
      return;
    case ValueKind::u64:
      internal::write_decimal(out, value.as_u64());
      return;
    case ValueKind::boolean:
      out.append(value.as_bool() ? "true" : "false");
      return;
    case ValueKind::string:
      internal::write_json_string(out, value.as_string());
      return;
    case ValueKind::bytes:
      if (in_span) {
        internal::write_bytes_array(out, value.as_bytes());
      } else {
        internal::write_bytes_text(out, value.as_bytes());
      }
      return;
    case ValueKind::i128:
      out.push_back('"');
      internal::write_decimal(out, value.as_i128());
      out.push_back('"');
      return;
    case ValueKind::u128:
      out.push_back('"');
      internal::write_decimal(out, value.as_u128());
      out.push_back('"');
      return;
    case ValueKind::error:
    case ValueKind::debug: {
      out.push_back('"');
      internal::JsonStringBodyWriter text(out);
      static_cast<void>(value.write_text(text));
      text.finish();
      out.push_back('"');
      return;
    }
  }
}

// A span's recorded fields, kept rendered: formatting an event copies one finished object.
class SpanFields final : public SpanExtension {
 public:
  SpanFields(std::string_view name, std::span<const Field> fields) {
    name_.append("\"name\":");
    internal::write_json_string(name_, name);
    merge(render(fields));
  }

  void record(std::span<const Field> fields) {
    // Rendering runs user code, which may itself trace: no lock is held while it runs.
    auto rendered = render(fields);
    const std::lock_guard lock(mutex_);
    merge(std::move(rendered));
  }

  void append_to(std::string& out) const {
    const std::lock_guard lock(mutex_);
    out.append(object_);
  }

 private:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  static Entries render(std::span<const Field> fields) {
    Entries entries;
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
      std::string json;
      write_value(json, value, /*in_span=*/true);
      entries.emplace_back(name, std::move(json));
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
    object_.clear();
    object_.push_back('{');
    for (const auto& [name, json] : fields_) {
      internal::write_json_string(object_, name);
      object_.append(1, ':').append(json).append(1, ',');
    }
    // The name always comes last, after a recorded field that happens to be called "name" too.
    object_.append(name_).append(1, '}');
  }

  std::string name_;
  mutable std::mutex mutex_;
  Entries fields_;
  std::string object_;
};

// The thread's line buffer. Formatting re-enters when rendering a value emits an event; the inner
// event then takes a fresh buffer. The trivially destructible flag marks the buffer gone while
// the thread is being torn down.
thread_local bool line_buffer_gone = false;

struct LineBuffer {
  std::string text;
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
    }
  }

  void on_event(const Event& event) override {
    if (line_buffer_gone || line_buffer.in_use) {
      std::string fresh;
      format_and_write(fresh, event);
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
    format_and_write(line_buffer.text, event);
  }

 private:
  SpanFields* own_fields(SpanRef span) const noexcept {
    const internal::SpanRecord* record = internal::SpanAccess::record(span);
    if (&record->receiver != this) {
      return nullptr;
    }
    return static_cast<SpanFields*>(record->extension.get());
  }

  void append_span(std::string& out, SpanRef span) const {
    if (const SpanFields* own = own_fields(span)) {
      own->append_to(out);
    } else {
      out.append("{\"name\":");
      internal::write_json_string(out, span.name());
      out.push_back('}');
    }
  }

  // Outermost first; the innermost span was written already at [at, at + length) when it is the
  // event's span too.
  void append_spans(std::string& out, SpanRef span, SpanRef written, std::size_t at,
                    std::size_t length) const {
    if (const SpanRef parent = span.parent()) {
      append_spans(out, parent, written, at, length);
      out.push_back(',');
    }
    if (span == written) {
      out.append(out, at, length);
    } else {
      append_span(out, span);
    }
  }

  void format_and_write(std::string& out, const Event& event) const {
    out.push_back('{');
    if (timer_) {
      out.append("\"timestamp\":\"");
      internal::JsonStringBodyWriter timestamp(out);
      static_cast<void>(timer_->format_time(timestamp));
      timestamp.finish();
      out.append("\",");
    }
    out.append("\"level\":\"").append(level_name(event.level())).append("\",\"fields\":{");
    bool first = true;
    for (const Field& field : event.fields()) {
      if (field.value().kind() == ValueKind::none) {
        continue;
      }
      if (!first) {
        out.push_back(',');
      }
      first = false;
      internal::write_json_string(out, field.name());
      out.push_back(':');
      write_value(out, field.value(), /*in_span=*/false);
    }
    out.append("},\"target\":");
    internal::write_json_string(out, event.target());

    const SpanRef current = event.current_span();
    const SpanRef span = event.parent().span() ? event.parent().span() : current;
    if (span) {
      out.append(",\"span\":");
      const std::size_t at = out.size();
      append_span(out, span);
      const std::size_t length = out.size() - at;
      out.append(",\"spans\":[");
      if (current) {
        append_spans(out, current, span, at, length);
      }
      out.push_back(']');
    }
    if (thread_ids_) {
      out.append(",\"threadId\":\"ThreadId(");
      internal::write_decimal(out, current_thread_id());
      out.append(")\"");
    }
    out.append("}\n");

    const auto written = sink_->write_line(out);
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
