/*
 * Turns error and debug values into text by calling a render function kept beside an untyped
 * object pointer, and carries operator<< output to a Writer through a stream buffer. The first
 * failed write is remembered, so later output is refused and finish returns an error.
 */
#include <exception>
#include <ostream>
#include <string>
#include <system_error>

#include "trace/value.h"

namespace trace {

FormatResult Value::write_text(Writer& out) const {
  if (kind_ != ValueKind::error && kind_ != ValueKind::debug) {
    return tl::make_unexpected(FormatError());
  }
  return object_.render(object_.object, out);
}

namespace internal {

FormatResult WriterStreambuf::finish(const std::ostream& stream) const {
  if (failed_ || stream.fail()) {
    return tl::make_unexpected(FormatError());
  }
  return {};
}

WriterStreambuf::int_type WriterStreambuf::overflow(int_type ch) {
  // An eof argument carries no character to write; not_eof turns it into a value that means
  // success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) {
    return traits_type::not_eof(ch);
  }
  const char c = traits_type::to_char_type(ch);
  if (failed_ || !out_.write(std::string_view(&c, 1))) {
    failed_ = true;
    return traits_type::eof();
  }
  return ch;
}

std::streamsize WriterStreambuf::xsputn(const char* text, std::streamsize count) {
  if (failed_ || !out_.write(std::string_view(text, static_cast<std::size_t>(count)))) {
    failed_ = true;
    return 0;
  }
  return count;
}

// The pointer must be to the std::exception subobject itself, since a cast from void* cannot
// adjust for a base at another offset.
FormatResult render_exception(const void* object, Writer& out) {
  return out.write(static_cast<const std::exception*>(object)->what());
}

FormatResult render_error_code(const void* object, Writer& out) {
  return out.write(static_cast<const std::error_code*>(object)->message());
}

FormatResult render_error_condition(const void* object, Writer& out) {
  return out.write(static_cast<const std::error_condition*>(object)->message());
}

}  // namespace internal
}  // namespace trace
