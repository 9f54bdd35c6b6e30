/*
 * Writes JSON strings, numbers and byte sequences through raw pointers into room the caller has
 * already reserved. Strings are copied eight plain bytes at a time, and the byte class table and
 * UTF-8 check handle what interrupts that. Doubles take their shortest digits from std::to_chars
 * and are laid out afresh, while large 128-bit integers are split into 64-bit chunks. The raw
 * forms check no bounds, so the size functions here and the bounds in the header must stay in step
 * with what is written. The std::string forms at the end grow the string first and then write in
 * place.
 */
#include "json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace trace::internal {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
constexpr std::string_view hex_digits = "0123456789abcdef";

// What each byte asks of a JSON string body: nothing, an escape, or a UTF-8 check.
enum ByteClass : unsigned char { plain, escape, multibyte };

// Has to mark as not plain the same bytes that needs_attention flags, or the word path and the
// byte path would disagree. 0x7F is plain and goes out unescaped.
constexpr std::array<unsigned char, 256> byte_classes = [] {
  std::array<unsigned char, 256> classes{};
  for (std::size_t c = 0; c < classes.size(); ++c) {
    classes[c] = c < 0x20 || c == '"' || c == '\\' ? escape : c >= 0x80 ? multibyte : plain;
  }
  return classes;
}();

// Length of the well-formed UTF-8 sequence at the start of `text` (lead byte >= 0x80), or,
// negated, the length of its longest ill-formed start (at least 1), replaced as one unit.
int utf8_sequence(const unsigned char* text, std::size_t size) noexcept {
  const unsigned char lead = text[0];
  int length = 0;
  // These bounds apply to the second byte only, and the loop resets them for later ones. Leads
  // 0xE0 and 0xF0 narrow them to shut out overlong forms, 0xED to shut out surrogates, and 0xF4 to
  // stay within U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence, so each is a unit
    // of its own.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= size || text[i] < low || text[i] > high) {
      // The byte that does not fit is left out of the count: E2 82 41 gives -2, and 41 is then
      // read afresh. Running out of input returns the same way, which unfinished_utf8_tail relies
      // on.
      return -i;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

char* put_escape(char* at, unsigned char c) noexcept {
  char short_form = 0;
  switch (c) {
    case '"':
      short_form = '"';
      break;
    case '\\':
      short_form = '\\';
      break;
    case '\b':
      short_form = 'b';
      break;
    case '\t':
      short_form = 't';
      break;
    case '\n':
      short_form = 'n';
      break;
    case '\f':
      short_form = 'f';
      break;
    case '\r':
      short_form = 'r';
      break;
    default:
      at[0] = '\\';
      at[1] = 'u';
      at[2] = '0';
      at[3] = '0';
      at[4] = hex_digits[c >> 4U];
      at[5] = hex_digits[c & 0xFU];
      return at + 6;
  }
  at[0] = '\\';
  at[1] = short_form;
  return at + 2;
}

// Has to list the same short forms as put_escape, because strings are sized from this count before
// the escapes are written.
std::size_t escape_size(unsigned char c) noexcept {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
      return 2;
    default:
      return 6;
  }
}

char* put_text(char* at, std::string_view text) noexcept {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Needs room for 20 bytes, the longest 64-bit integer.
template <class T>
char* put_integer(char* at, T value) noexcept {
  return std::to_chars(at, at + 20, value).ptr;
}

// A number below 1000, with its sign.
char* put_small(char* at, int value) noexcept {
  if (value < 0) {
    *at++ = '-';
    value = -value;
  }
  if (value >= 100) {
    *at++ = static_cast<char>('0' + value / 100);
  }
  // Tests the whole value, not the digit, so the zero inside 105 is still written.
  if (value >= 10) {
    *at++ = static_cast<char>('0' + value / 10 % 10);
  }
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

}  // namespace

// At least doubling keeps repeated appends cheap, and a large request overrides it: with 256 bytes
// of storage, 200 used and 400 wanted, the new size is 600. Pointers obtained from reserve earlier
// may dangle afterwards.
void TextBuffer::grow(std::size_t count) {
  storage_.resize(std::max(storage_.size() * 2, std::max<std::size_t>(used_ + count, 256)));
}

// `next` must be before `end` and at a byte that is not plain; a plain one would fail the UTF-8
// check and come out as U+FFFD.
char* put_json_string_unit(char* at, const unsigned char*& next,
                           const unsigned char* end) noexcept {
  if (byte_classes[*next] == escape) {
    return put_escape(at, *next++);
  }
  const int length = utf8_sequence(next, static_cast<std::size_t>(end - next));
  if (length > 0) {
    at = std::copy_n(next, length, at);
    next += length;
    return at;
  }
  // `length` is negative here and at least one byte is skipped, so the caller's loop always
  // advances.
  next += -length;
  return put_text(at, replacement_character);
}

char* put_json_string_any(char* at, std::string_view text) noexcept {
  const char* next = text.data();
  const char* const end = next + text.size();
  // Eight bytes at a time while they are plain. `copied` says that the eight bytes before `next`
  // went out unchanged, so that a short rest can be copied as the last eight bytes again.
  bool copied = false;
  for (;;) {
    while (end - next >= 8) {
      const auto word = load_word<std::uint64_t>(next);
      if (needs_attention(word)) {
        break;
      }
      store_word(at, word);
      at += 8;
      next += 8;
      copied = true;
    }
    if (next == end) {
      return at;
    }
    // With 11 plain bytes, the first word leaves a rest of 3; the last eight bytes of the text are
    // then stored at `at - 5`, rewriting five bytes with the same values and ending exactly at the
    // new end.
    if (end - next < 8 && copied) {
      const auto rest = static_cast<std::size_t>(end - next);
      const auto word = load_word<std::uint64_t>(end - 8);
      if (!needs_attention(word)) {
        store_word(at + rest - 8, word);
        return at + rest;
      }
    }
    // One byte, or one escape or UTF-8 unit.
    const auto c = static_cast<unsigned char>(*next);
    if (byte_classes[c] == plain) {
      *at++ = *next++;
    } else {
      const auto* unit = reinterpret_cast<const unsigned char*>(next);                   // NOLINT
      at = put_json_string_unit(at, unit, reinterpret_cast<const unsigned char*>(end));  // NOLINT
      next = reinterpret_cast<const char*>(unit);                                        // NOLINT
    }
    // An escape or replacement can change the length, after which the preceding input and output
    // bytes no longer line up for the overlapping copy.
    copied = false;
  }
}

// Follows put_json_string_any case by case. The std::string forms allot exactly this many bytes,
// so a count that is too low would cause an overrun and one too high would leave stray bytes.
std::size_t json_string_body_size(std::string_view text) noexcept {
  const auto* next = reinterpret_cast<const unsigned char*>(text.data());  // NOLINT
  const unsigned char* const end = next + text.size();
  std::size_t size = 0;
  while (next != end) {
    const unsigned char byte_class = byte_classes[*next];
    if (byte_class == plain) {
      ++next;
      ++size;
    } else if (byte_class == escape) {
      size += escape_size(*next);
      ++next;
    } else {
      const int length = utf8_sequence(next, static_cast<std::size_t>(end - next));
      if (length > 0) {
        next += length;
        size += static_cast<std::size_t>(length);
      } else {
        next += -length;
        size += replacement_character.size();
      }
    }
  }
  return size;
}

// `point` counts the digits before the decimal point, so the value is 0.D × 10^point. The order of
// the tests matters, as each layout takes what the earlier ones left.
char* lay_out_float(char* at, bool negative, std::string_view digits, int point) noexcept {
  const int count = static_cast<int>(digits.size());
  const int zeros = point - count;
  if (negative) {
    *at++ = '-';
  }
  // Whole numbers: digits "15" with point 3 need one zero and give 150.0.
  if (zeros >= 0 && point <= 16) {
    at = put_text(at, digits);
    at = std::fill_n(at, zeros, '0');
    return put_text(at, ".0");
  }
  if (point > 0 && point <= 16) {
    const auto split = static_cast<std::size_t>(point);
    at = put_text(at, digits.substr(0, split));
    *at++ = '.';
    return put_text(at, digits.substr(split));
  }
  // Point -4 is the last one laid out this way, as in 0.00001; point -5 gives 1e-6.
  if (point > -5 && point <= 0) {
    at = put_text(at, "0.");
    at = std::fill_n(at, -point, '0');
    return put_text(at, digits);
  }
  *at++ = digits[0];
  if (count > 1) {
    *at++ = '.';
    at = put_text(at, digits.substr(1));
  }
  *at++ = 'e';
  // One digit stands before the decimal point here, hence the minus one: "15" with point 18 gives
  // 1.5e17.
  return put_small(at, point - 1);
}

char* put_json_f64(char* at, double value) noexcept {
  if (!std::isfinite(value)) {
    return put_text(at, "null");
  }
  // Scientific form gives the shortest digits with no padding zeros: [-]d[.ddd]e(+|-)xx.
  std::array<char, 32> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  const std::string_view printed(text.data(), static_cast<std::size_t>(result.ptr - text.data()));
  const bool negative = printed.front() == '-';
  const std::size_t e = printed.find('e');

  std::array<char, 20> digits{};
  std::size_t count = 0;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (printed[i] != '.') {
      digits[count++] = printed[i];
    }
  }
  // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  const std::size_t exponent_at = printed[e + 1] == '+' ? e + 2 : e + 1;
  int exponent = 0;
  std::from_chars(printed.data() + exponent_at, printed.data() + printed.size(), exponent);
  // 1234.5 is printed as 1.2345e+03, which gives digits "12345", exponent 3 and point 4. Zero has
  // the single digit "0" and point 1, so it comes out as 0.0.
  return lay_out_float(at, negative, std::string_view(digits.data(), count), exponent + 1);
}

char* put_decimal(char* at, uint128 value) noexcept {
  if (value <= UINT64_MAX) {
    return put_integer(at, static_cast<std::uint64_t>(value));
  }
  // At most 39 digits: a head of up to 20, then one or two chunks of exactly 19.
  constexpr std::uint64_t chunk = 10'000'000'000'000'000'000U;  // 10^19, the most in 64 bits
  std::array<std::uint64_t, 2> chunks{};
  std::size_t count = 0;
  while (value > UINT64_MAX) {
    // The lowest chunk is stored first, so the loop below reads them backwards.
    chunks[count++] = static_cast<std::uint64_t>(value % chunk);
    value /= chunk;
  }
  at = put_integer(at, static_cast<std::uint64_t>(value));
  while (count > 0) {
    std::array<char, 20> digits{};
    const char* end = put_integer(digits.data(), chunks[--count]);
    const auto length = static_cast<std::size_t>(end - digits.data());
    // Inner chunks need their leading zeros: 10^20 splits into head 10 and chunk 0, which must
    // fill 19 places.
    at = std::fill_n(at, 19 - length, '0');
    at = put_text(at, std::string_view(digits.data(), length));
  }
  return at;
}

char* put_decimal(char* at, int128 value) noexcept {
  if (value < 0) {
    *at++ = '-';
    // Negating in unsigned arithmetic keeps the most negative value in range.
    return put_decimal(at, uint128{0} - static_cast<uint128>(value));
  }
  return put_decimal(at, static_cast<uint128>(value));
}

// The enclosing quotes are written here, so callers add none. No bytes give "[]", which uses the
// full four bytes that bytes_text_room adds.
char* put_bytes_text(char* at, std::span<const unsigned char> bytes) noexcept {
  at = put_text(at, "\"[");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      *at++ = ' ';
    }
    *at++ = hex_digits[bytes[i] >> 4U];
    *at++ = hex_digits[bytes[i] & 0xFU];
  }
  return put_text(at, "]\"");
}

char* put_bytes_array(char* at, std::span<const unsigned char> bytes) noexcept {
  *at++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      *at++ = ',';
    }
    // A byte takes at most three digits plus a comma, the four bytes that bytes_array_room counts
    // for it.
    at = put_small(at, bytes[i]);
  }
  *at++ = ']';
  return at;
}

int utf8_sequence_length(std::string_view text) noexcept {
  return utf8_sequence(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::size_t unfinished_utf8_tail(std::string_view text) noexcept {
  // A sequence has at most four bytes, so one cut short has its lead among the last three. For a
  // text ending in E2 82, the second step finds E2, the check returns -2 and the tail is 2; with
  // AC added the sequence is complete and the tail is 0.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (byte < 0x80) {
      return 0;
    }
    if (byte >= 0xC0) {
      // Cut short exactly when the first byte that fails to fit is the missing one.
      const bool lead = byte >= 0xC2 && byte <= 0xF4;
      return lead && utf8_sequence_length(text.substr(text.size() - back)) ==
                         -static_cast<int>(back)
                 ? back
                 : 0;
    }
  }
  return 0;
}

void write_json_string_body(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // The size is exact, so the writer must not touch even scratch bytes past its result. `text`
  // must not point into `out`, whose storage may move.
  out.resize(start + json_string_body_size(text));
  put_json_string_body(out.data() + start, text);
}

void write_json_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + json_string_body_size(text) + 2);
  char* at = out.data() + start;
  *at++ = '"';
  at = put_json_string_body(at, text);
  *at = '"';
}

void write_json_f64(std::string& out, double value) {
  const std::size_t start = out.size();
  // The length is not known beforehand, so the string grows by the bound and is then cut to the
  // returned end: 1.5 keeps 3 of the 32 bytes.
  out.resize(start + max_f64_bytes);
  out.resize(static_cast<std::size_t>(put_json_f64(out.data() + start, value) - out.data()));
}

}  // namespace trace::internal
