// Typed values of trace fields, and the text sink that renderings and timestamp sources write to.
//
// Fields are built inside the emitting call and borrow their values until it returns: a name, a
// string, a char, a byte sequence and an object rendered as text are referred to, not copied. A
// field kept past its statement refers to the temporaries it was built from after they are gone.
// clang warns of that (-Wdangling) when a field is kept that field() or to_value() built from a
// temporary argument; it does not see through a Value or an optional built first, nor a temporary
// std::string given as a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <tl/expected.hpp>

// Marks a parameter that the result refers to, for clang's -Wdangling; empty for other compilers.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define TRACE_LIFETIME_BOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef TRACE_LIFETIME_BOUND
#define TRACE_LIFETIME_BOUND
#endif

namespace trace {

__extension__ using int128 = __int128;
__extension__ using uint128 = unsigned __int128;

// A text sink's failure; it carries nothing more.
class FormatError {
 public:
  friend bool operator==(FormatError, FormatError) noexcept = default;
};

using FormatResult = tl::expected<void, FormatError>;

// A text sink: appends text, or reports failure.
class Writer {
 public:
  virtual FormatResult write(std::string_view text) = 0;

 protected:
  Writer() = default;
  Writer(const Writer&) = default;
  Writer& operator=(const Writer&) = default;
  ~Writer() = default;
};

enum class ValueKind : std::uint8_t {
  none,  // a field declared without a value; receivers leave it out
  f64,
  i64,
  u64,
  boolean,
  string,
  bytes,
  i128,
  u128,
  error,  // rendered as its display text
  debug,  // rendered as its debug text (operator<<)
};

class Value {
 public:
  // Writes the text of an error or debug value into the sink.
  using Render = FormatResult (*)(const void* object, Writer& out);

  constexpr Value() noexcept = default;

  static Value f64(double value) noexcept {
    Value v(ValueKind::f64);
    v.f64_ = value;
    return v;
  }
  static Value i64(std::int64_t value) noexcept {
    Value v(ValueKind::i64);
    v.i64_ = value;
    return v;
  }
  static Value u64(std::uint64_t value) noexcept {
    Value v(ValueKind::u64);
    v.u64_ = value;
    return v;
  }
  static Value boolean(bool value) noexcept {
    Value v(ValueKind::boolean);
    v.bool_ = value;
    return v;
  }
  static Value string(std::string_view text TRACE_LIFETIME_BOUND) noexcept {
    Value v(ValueKind::string);
    v.text_ = {text.data(), text.size()};
    return v;
  }
  static Value bytes(std::span<const unsigned char> bytes TRACE_LIFETIME_BOUND) noexcept {
    Value v(ValueKind::bytes);
    v.bytes_ = {bytes.data(), bytes.size()};
    return v;
  }
  static Value i128(int128 value) noexcept {
    Value v(ValueKind::i128);
    v.i128_ = value;
    return v;
  }
  static Value u128(uint128 value) noexcept {
    Value v(ValueKind::u128);
    v.u128_ = value;
    return v;
  }
  static Value error(const void* object TRACE_LIFETIME_BOUND, Render render) noexcept {
    Value v(ValueKind::error);
    v.object_ = {object, render};
    return v;
  }
  static Value debug(const void* object TRACE_LIFETIME_BOUND, Render render) noexcept {
    Value v(ValueKind::debug);
    v.object_ = {object, render};
    return v;
  }

  ValueKind kind() const noexcept { return kind_; }

  // Each accessor requires the matching kind.
  double as_f64() const noexcept { return f64_; }
  std::int64_t as_i64() const noexcept { return i64_; }
  std::uint64_t as_u64() const noexcept { return u64_; }
  bool as_bool() const noexcept { return bool_; }
  std::string_view as_string() const noexcept { return {text_.data, text_.size}; }
  std::span<const unsigned char> as_bytes() const noexcept { return {bytes_.data, bytes_.size}; }
  int128 as_i128() const noexcept { return i128_; }
  uint128 as_u128() const noexcept { return u128_; }

  // Error and debug values: writes their text. A failure is the sink's, or the rendering's own.
  FormatResult write_text(Writer& out) const;

 private:
  explicit Value(ValueKind kind) noexcept : kind_(kind) {}

  struct Text {
    const char* data;
    std::size_t size;
  };
  struct Bytes {
    const unsigned char* data;
    std::size_t size;
  };
  struct Object {
    const void* object;
    Render render;
  };

  ValueKind kind_ = ValueKind::none;
  union {
    std::uint64_t u64_ = 0;
    double f64_;
    std::int64_t i64_;
    bool bool_;
    Text text_;
    Bytes bytes_;
    int128 i128_;
    uint128 u128_;
    Object object_;
  };
};

namespace internal {

template <class T>
inline constexpr bool always_false = false;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_other_character =
    std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
    std::is_same_v<T, char32_t>;

template <class T>
concept Streamable = requires(std::ostream& stream, const T& value) {
  stream << value;
};

// Forwards everything a std::ostream writes to a Writer.
class WriterStreambuf final : public std::streambuf {
 public:
  explicit WriterStreambuf(Writer& out) noexcept : out_(out) {}

  // Success when every write reached the sink and the stream reported no failure of its own.
  FormatResult finish(const std::ostream& stream) const;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  Writer& out_;
  bool failed_ = false;
};

template <class T>
FormatResult render_streamed(const void* object, Writer& out) {
  WriterStreambuf buffer(out);
  std::ostream stream(&buffer);
  stream << *static_cast<const T*>(object);
  return buffer.finish(stream);
}

FormatResult render_exception(const void* object, Writer& out);
FormatResult render_error_code(const void* object, Writer& out);
FormatResult render_error_condition(const void* object, Writer& out);

template <class T>
Value error_value(const T& error) {
  if constexpr (std::is_base_of_v<std::exception, T>) {
    return Value::error(static_cast<const std::exception*>(&error), &render_exception);
  } else if constexpr (std::is_same_v<T, std::error_code>) {
    return Value::error(&error, &render_error_code);
  } else if constexpr (std::is_same_v<T, std::error_condition>) {
    return Value::error(&error, &render_error_condition);
  } else {
    static_assert(Streamable<T>, "an error value needs what(), message() or operator<<");
    return Value::error(&error, &render_streamed<T>);
  }
}

}  // namespace internal

// Marks any value as an error value: rendered as its display text (what(), message() or
// operator<<). std::exception, std::error_code and std::error_condition are error values anyway.
template <class T>
class ErrorRef {
 public:
  explicit ErrorRef(const T& error TRACE_LIFETIME_BOUND) noexcept : error_(&error) {}
  const T& error() const noexcept { return *error_; }

 private:
  const T* error_;
};

template <class T>
ErrorRef<T> as_error(const T& error TRACE_LIFETIME_BOUND) noexcept {
  return ErrorRef<T>(error);
}

namespace internal {
template <class T>
inline constexpr bool is_error_ref = false;
template <class T>
inline constexpr bool is_error_ref<ErrorRef<T>> = true;

template <class T>
inline constexpr bool is_view = false;
template <class Traits>
inline constexpr bool is_view<std::basic_string_view<char, Traits>> = true;
template <class T, std::size_t N>
inline constexpr bool is_view<std::span<T, N>> = true;

// Whether the value of a T points into the argument object itself, so that it dies with a
// temporary argument: a char, a string or a byte container, an error or a debug value. Numbers are
// copied, and views, C strings and ErrorRef point past the argument to what it refers to.
template <class T>
inline constexpr bool borrows_argument =
    !(std::is_same_v<T, Value> || std::is_same_v<T, bool> ||
      (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) || std::is_same_v<T, int128> ||
      std::is_same_v<T, uint128> || std::is_same_v<T, std::nullopt_t> ||
      std::is_same_v<T, std::nullptr_t> ||
      (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>) || is_view<T> ||
      is_error_ref<T>);
template <class T>
inline constexpr bool borrows_argument<std::optional<T>> = borrows_argument<T>;

template <class T>
concept BorrowedArgument = borrows_argument<T>;
template <class T>
concept CopiedArgument = !borrows_argument<T> && !is_error_ref<T>;

template <class T>
Value make_value(const T& value);

}  // namespace internal

// The value of any argument: floats, integers (128-bit ones included), bool, strings and char,
// byte sequences (anything viewable as bytes), error values, std::optional (empty: no value),
// std::nullopt (no value), and anything else with operator<< as its debug text. A null
// `const char*`, and nullptr, give no value; a char array ends at its first NUL or its end.
//
// Only an argument that the value points into is marked, so that keeping the value of a
// temporary number raises no warning.
template <internal::BorrowedArgument T>
Value to_value(const T& value TRACE_LIFETIME_BOUND) {
  return internal::make_value(value);
}
template <internal::CopiedArgument T>
Value to_value(const T& value) {
  return internal::make_value(value);
}
// By value, so that clang follows the borrow through as_error to the error itself.
template <class T>
Value to_value(ErrorRef<T> error TRACE_LIFETIME_BOUND) {
  return internal::error_value(error.error());
}

template <class T>
Value internal::make_value(const T& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return Value::boolean(value);
  } else if constexpr (std::is_same_v<T, char>) {
    return Value::string(std::string_view(&value, 1));
  } else if constexpr (internal::is_other_character<T>) {
    static_assert(internal::always_false<T>, "convert wide characters to an integer or a string");
  } else if constexpr (std::is_same_v<T, int128>) {
    return Value::i128(value);
  } else if constexpr (std::is_same_v<T, uint128>) {
    return Value::u128(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return Value::i64(value);
  } else if constexpr (std::is_integral_v<T>) {
    return Value::u64(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Value::f64(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
    return {};
  } else if constexpr (internal::is_optional<T>) {
    return value.has_value() ? to_value(*value) : Value();
  } else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>) {
    return value == nullptr ? Value() : Value::string(value);
  } else if constexpr (std::is_pointer_v<T> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, signed char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>,
                                       unsigned char>)) {
    // The stream would read such a pointer as a C string of unknown length.
    static_assert(internal::always_false<T>, "pass bytes as a std::span with their length");
  } else if constexpr (std::is_array_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
    // A buffer need not hold its terminator: never read past its end.
    const std::string_view whole(value, std::extent_v<T>);
    return Value::string(whole.substr(0, whole.find('\0')));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Value::string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::span<const unsigned char>>) {
    return Value::bytes(std::span<const unsigned char>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::span<const std::byte>>) {
    const std::span<const std::byte> bytes(value);
    return Value::bytes(
        {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});  // NOLINT
  } else if constexpr (std::is_base_of_v<std::exception, T> || std::is_same_v<T, std::error_code> ||
                       std::is_same_v<T, std::error_condition>) {
    return internal::error_value(value);
  } else if constexpr (internal::Streamable<T>) {
    return Value::debug(&value, &internal::render_streamed<T>);
  } else {
    static_assert(internal::always_false<T>, "no trace value for this type: give it operator<<");
  }
}

// A named value of an event or a span, in the order given.
class Field {
 public:
  constexpr Field(std::string_view name TRACE_LIFETIME_BOUND,
                  Value value TRACE_LIFETIME_BOUND) noexcept
      : name_(name), value_(value) {}

  std::string_view name() const noexcept { return name_; }
  const Value& value() const noexcept { return value_; }

 private:
  std::string_view name_;
  Value value_;
};

// Marked as to_value is.
template <internal::BorrowedArgument T>
Field field(std::string_view name TRACE_LIFETIME_BOUND, const T& value TRACE_LIFETIME_BOUND) {
  return Field(name, to_value(value));
}
template <internal::CopiedArgument T>
Field field(std::string_view name TRACE_LIFETIME_BOUND, const T& value) {
  return Field(name, to_value(value));
}
template <class T>
Field field(std::string_view name TRACE_LIFETIME_BOUND, ErrorRef<T> error TRACE_LIFETIME_BOUND) {
  return Field(name, to_value(error));
}

// A field declared without a value: receivers leave it out.
inline Field field(std::string_view name TRACE_LIFETIME_BOUND) noexcept { return {name, Value()}; }

namespace internal {
template <class T>
concept FieldArg = std::is_same_v<std::remove_cvref_t<T>, Field>;
}  // namespace internal

}  // namespace trace
