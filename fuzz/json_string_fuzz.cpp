// The input is the text to escape. The output must be exactly the quoted, escaped text with every
// ill-formed part of it replaced by U+FFFD, worked out here from the code point ranges rather than
// from the writer's own tables; a real JSON parser must read it back to that text, which is the
// input itself exactly when the input is UTF-8. Written in pieces, the text must escape as whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json_writer.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Whether the first `size` bytes of an `length`-byte sequence can still be completed to the
// encoding of a code point: the code points they allow must meet the ones that need exactly
// `length` bytes, and not only surrogates.
bool can_complete(std::string_view bytes, std::size_t length) {
  std::uint32_t low = static_cast<unsigned char>(bytes[0]) & (0x7FU >> length);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    low = (low << 6U) | (static_cast<unsigned char>(bytes[i]) & 0x3FU);
  }
  const auto missing_bits = static_cast<unsigned>(6 * (length - bytes.size()));
  low <<= missing_bits;
  const std::uint32_t high = low | ((1U << missing_bits) - 1);
  constexpr std::array<std::uint32_t, 5> kLeast{0, 0, 0x80, 0x800, 0x10000};
  constexpr std::array<std::uint32_t, 5> kMost{0, 0, 0x7FF, 0xFFFF, 0x10FFFF};
  const bool only_surrogates = low >= 0xD800 && high <= 0xDFFF;
  return high >= kLeast[length] && low <= kMost[length] && !only_surrogates;
}

// The text with each ill-formed part replaced: a lead byte and the continuation bytes that still
// can complete it form one part; any other byte outside ASCII is a part of its own.
std::string well_formed(std::string_view text) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      result.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
      length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
    }
    if (length == 0 || !can_complete(text.substr(i, 1), length)) {
      result.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size() &&
           (static_cast<unsigned char>(text[i + taken]) & 0xC0U) == 0x80U &&
           can_complete(text.substr(i, taken + 1), length)) {
      ++taken;
    }
    if (taken == length) {
      result.append(text.substr(i, length));
    } else {
      result.append(kReplacement);
    }
    i += taken;
  }
  return result;
}

// Quoted, with the JSON escapes: short forms where they exist, lower-case \u00xx for the other
// control characters, everything else (U+007F and '/' included) as it is.
std::string escaped(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string result = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\b':
        result += "\\b";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\f':
        result += "\\f";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        if (byte < 0x20) {
          result += "\\u00";
          result.push_back(kHex[byte >> 4U]);
          result.push_back(kHex[byte & 0xFU]);
        } else {
          result.push_back(c);
        }
    }
  }
  result.push_back('"');
  return result;
}

// Whether the text is UTF-8, as the JSON library judges it when asked to write it.
bool is_utf8(std::string_view text) {
  try {
    static_cast<void>(nlohmann::json(std::string(text)).dump());
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

// Writes `text` through the piecewise writer in pieces of 1 to 4 bytes, their sizes taken from
// the text itself (or of one byte each), with an empty piece after each piece that starts with a
// byte of 0x80 or more.
std::string in_pieces(std::string_view text, bool byte_by_byte) {
  std::string out = "\"";
  trace::internal::JsonStringBodyWriter writer(out);
  std::size_t at = 0;
  while (at < text.size()) {
    const auto first = static_cast<unsigned char>(text[at]);
    const std::size_t size = byte_by_byte ? 1 : 1 + (first & 3U);
    check(writer.write(text.substr(at, size)).has_value());
    if (first >= 0x80) {
      check(writer.write({}).has_value());
    }
    at += size;
  }
  writer.finish();
  out.push_back('"');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  trace::internal::write_json_string(out, text);

  const std::string decoded = well_formed(text);
  check(out == escaped(decoded));
  for (const char c : out) {
    check(static_cast<unsigned char>(c) >= 0x20);
  }
  check(well_formed(out) == out);

  const auto parsed = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
  check(parsed.is_string());
  check(parsed.get_ref<const std::string&>() == decoded);
  check(is_utf8(text) == (decoded == text));

  check(in_pieces(text, /*byte_by_byte=*/true) == out);
  check(in_pieces(text, /*byte_by_byte=*/false) == out);
  return 0;
}
