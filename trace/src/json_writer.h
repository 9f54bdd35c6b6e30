// The JSON pieces of a trace line: strings, numbers and byte sequences appended to a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "trace/value.h"

namespace trace::internal {

// Appends `text` as a quoted JSON string: '"' and '\\' get a backslash, \b \t \n \f \r their
// short escapes, every other byte below 0x20 "\u00XX" (lower-case hex); everything else goes
// through unchanged, except bytes that are not UTF-8, which become U+FFFD.
void write_json_string(std::string& out, std::string_view text);

// The same without the quotation marks.
void write_json_string_body(std::string& out, std::string_view text);

// Escapes text that arrives in pieces (a value's text rendering, which may stream one byte at a
// time) into the body of a JSON string, exactly as the pieces joined would be: a UTF-8 sequence
// split between pieces is held back until it is complete. finish() writes what is still held
// (an unfinished sequence, so U+FFFD).
class JsonStringBodyWriter final : public Writer {
 public:
  explicit JsonStringBodyWriter(std::string& out) noexcept : out_(out) {}

  FormatResult write(std::string_view text) override;
  void finish();

 private:
  std::string& out_;
  std::array<char, 4> held_{};
  std::size_t held_size_ = 0;
};

// Appends a JSON number in the float form: shortest round-trip digits, plain notation with a
// ".0" or a fraction while the decimal point lies within 16 digits and at most 5 zeros follow it,
// exponent notation otherwise. NaN and infinities give null.
void write_json_f64(std::string& out, double value);

// Lays out the shortest digits D of a finite value (D × 10^k, point = number of digits + k).
void lay_out_float(std::string& out, bool negative, std::string_view digits, int point);

void write_decimal(std::string& out, std::int64_t value);
void write_decimal(std::string& out, std::uint64_t value);
void write_decimal(std::string& out, int128 value);
void write_decimal(std::string& out, uint128 value);

// "[01 ab]": each byte as two lower-case hex digits, one blank between; as a JSON string.
void write_bytes_text(std::string& out, std::span<const unsigned char> bytes);

// [1,171]: a JSON array of numbers.
void write_bytes_array(std::string& out, std::span<const unsigned char> bytes);

}  // namespace trace::internal
