#include "json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace trace::internal {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
constexpr std::string_view hex_digits = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence starting at text[0] (lead byte >= 0x80), or, negated,
// the length of its longest ill-formed start (at least 1), which is replaced as one unit.
int utf8_sequence(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= text.size()) {
      return -i;
    }
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (byte < low || byte > high) {
      return -i;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// Length of the sequence at the end of `text` that is well-formed so far but cut short (0 to 3).
std::size_t unfinished_tail(std::string_view text) noexcept {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (byte < 0x80) {
      return 0;
    }
    if (byte >= 0xC0) {
      // Cut short exactly when the first byte that fails to fit is the missing one.
      const bool lead = byte >= 0xC2 && byte <= 0xF4;
      return lead && utf8_sequence(text.substr(text.size() - back)) == -static_cast<int>(back)
                 ? back
                 : 0;
    }
  }
  return 0;
}

void write_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\t':
      out.append("\\t");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\r':
      out.append("\\r");
      return;
    default:
      out.append("\\u00");
      out.push_back(hex_digits[c >> 4U]);
      out.push_back(hex_digits[c & 0xFU]);
  }
}

template <class T>
void write_integer(std::string& out, T value) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

}  // namespace

void write_json_string_body(std::string& out, std::string_view text) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const int length = utf8_sequence(text.substr(i));
      if (length > 0) {
        i += static_cast<std::size_t>(length);
        continue;
      }
      out.append(text.data() + run, i - run);
      out.append(replacement_character);
      i += static_cast<std::size_t>(-length);
    } else {
      out.append(text.data() + run, i - run);
      write_escape(out, c);
      ++i;
    }
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
}

void write_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  write_json_string_body(out, text);
  out.push_back('"');
}

FormatResult JsonStringBodyWriter::write(std::string_view text) {
  // Complete a held sequence from the front of this piece, one byte at a time.
  while (held_size_ > 0 && !text.empty()) {
    held_[held_size_] = text.front();
    const std::string_view with_next(held_.data(), held_size_ + 1);
    const bool cut_short = unfinished_tail(with_next) == with_next.size();
    if (cut_short || utf8_sequence(with_next) == static_cast<int>(with_next.size())) {
      ++held_size_;
      text.remove_prefix(1);
    }
    if (!cut_short) {
      // Complete, or ill-formed before the next byte, which then starts afresh.
      finish();
    }
  }
  if (held_size_ > 0) {
    return {};  // the whole piece went into the held sequence
  }
  const std::size_t tail = unfinished_tail(text);
  write_json_string_body(out_, text.substr(0, text.size() - tail));
  std::copy(text.end() - static_cast<std::ptrdiff_t>(tail), text.end(), held_.begin());
  held_size_ = tail;
  return {};
}

void JsonStringBodyWriter::finish() {
  write_json_string_body(out_, {held_.data(), held_size_});
  held_size_ = 0;
}

void lay_out_float(std::string& out, bool negative, std::string_view digits, int point) {
  const int count = static_cast<int>(digits.size());
  const int zeros = point - count;
  if (negative) {
    out.push_back('-');
  }
  if (zeros >= 0 && point <= 16) {
    out.append(digits).append(static_cast<std::size_t>(zeros), '0').append(".0");
  } else if (point > 0 && point <= 16) {
    const auto split = static_cast<std::size_t>(point);
    out.append(digits.substr(0, split)).append(1, '.').append(digits.substr(split));
  } else if (point > -5 && point <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.append(1, '.').append(digits.substr(1));
    }
    out.push_back('e');
    write_integer(out, point - 1);
  }
}

void write_json_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // Scientific form gives the shortest digits with no padding zeros: [-]d[.ddd]e(+|-)xx.
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  const std::string_view printed(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
  const bool negative = printed.front() == '-';
  const std::size_t start = negative ? 1 : 0;
  const std::size_t e = printed.find('e');

  std::array<char, 20> digits{};
  std::size_t count = 0;
  for (std::size_t i = start; i < e; ++i) {
    if (printed[i] != '.') {
      digits[count++] = printed[i];
    }
  }
  std::size_t exponent_at = e + 1;
  if (printed[exponent_at] == '+') {
    ++exponent_at;
  }
  int exponent = 0;
  std::from_chars(printed.data() + exponent_at, printed.data() + printed.size(), exponent);
  lay_out_float(out, negative, std::string_view(digits.data(), count), exponent + 1);
}

void write_decimal(std::string& out, std::int64_t value) { write_integer(out, value); }

void write_decimal(std::string& out, std::uint64_t value) { write_integer(out, value); }

void write_decimal(std::string& out, uint128 value) {
  constexpr std::uint64_t chunk = 10'000'000'000'000'000'000U;  // 10^19, the most in 64 bits
  if (value <= UINT64_MAX) {
    write_integer(out, static_cast<std::uint64_t>(value));
    return;
  }
  // At most 39 digits: a head of up to 20, then one or two chunks of exactly 19.
  std::array<std::uint64_t, 3> parts{};
  std::size_t count = 0;
  while (value > UINT64_MAX) {
    parts[count++] = static_cast<std::uint64_t>(value % chunk);
    value /= chunk;
  }
  write_integer(out, static_cast<std::uint64_t>(value));
  while (count > 0) {
    std::array<char, 19> padded{};
    padded.fill('0');
    std::array<char, 20> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), parts[--count]);
    const auto length = static_cast<std::size_t>(result.ptr - digits.data());
    std::copy(digits.data(), result.ptr, padded.data() + padded.size() - length);
    out.append(padded.data(), padded.size());
  }
}

void write_decimal(std::string& out, int128 value) {
  if (value < 0) {
    out.push_back('-');
    // Negating in unsigned arithmetic keeps the most negative value in range.
    write_decimal(out, uint128{0} - static_cast<uint128>(value));
    return;
  }
  write_decimal(out, static_cast<uint128>(value));
}

void write_bytes_text(std::string& out, std::span<const unsigned char> bytes) {
  out.append("\"[");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back(' ');
    }
    out.push_back(hex_digits[bytes[i] >> 4U]);
    out.push_back(hex_digits[bytes[i] & 0xFU]);
  }
  out.append("]\"");
}

void write_bytes_array(std::string& out, std::span<const unsigned char> bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    write_integer(out, static_cast<unsigned>(bytes[i]));
  }
  out.push_back(']');
}

}  // namespace trace::internal
