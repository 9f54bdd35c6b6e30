// The JSON pieces of a trace line: strings, numbers and byte sequences.
//
// Each piece has a raw form that writes at a pointer with room for its bound and returns the end
// of what it wrote, and appending forms for the formatter's TextBuffer and for std::string.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "trace/value.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trace::internal {

// A growing text buffer written through raw pointers: reserve room, write, commit. Clearing keeps
// the storage, so a reused buffer stops allocating once it has grown.
class TextBuffer {
 public:
  std::string_view view() const noexcept { return {storage_.data(), used_}; }
  std::size_t size() const noexcept { return used_; }
  // Bytes that can be written without growing.
  std::size_t room() const noexcept { return storage_.size() - used_; }
  void clear() noexcept { used_ = 0; }

  // Room for `count` more bytes at the returned pointer, until the next call.
  char* reserve(std::size_t count) {
    if (storage_.size() - used_ < count) {
      grow(count);
    }
    return storage_.data() + used_;
  }
  void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - storage_.data()); }

  TextBuffer& append(std::string_view text) {
    char* at = reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  void push_back(char c) {
    *reserve(1) = c;
    ++used_;
  }
  // Appends a copy of bytes [at, at + count) of this buffer.
  void append_copy(std::size_t at, std::size_t count) {
    char* to = reserve(count);
    std::memcpy(to, storage_.data() + at, count);
    used_ += count;
  }

 private:
  void grow(std::size_t count);

  std::string storage_;  // its size is the capacity; bytes past used_ are scratch
  std::size_t used_ = 0;
};

// Copies `text` to `at`; returns the end.
inline char* put_raw(char* at, std::string_view text) noexcept {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Bounds of the raw forms.
inline constexpr std::size_t max_escaped_bytes_per_byte = 6;  // a control byte: \u00XX
inline constexpr std::size_t max_f64_bytes = 32;
inline constexpr std::size_t max_decimal_bytes = 40;

// Exactly how many bytes put_json_string_body writes for `text`.
std::size_t json_string_body_size(std::string_view text) noexcept;

// The part of put_json_string_body off its fast path: one byte that needs an escape, or one UTF-8
// sequence (or its replacement). Advances `next`.
char* put_json_string_unit(char* at, const unsigned char*& next, const unsigned char* end) noexcept;

// Whether any byte of `word` is below 0x20, '"', '\\' or from 0x80 up (exact, not a guess).
template <class Word>
constexpr bool needs_attention(Word word) noexcept {
  constexpr Word ones = static_cast<Word>(0x0101010101010101U);
  constexpr Word highs = static_cast<Word>(0x8080808080808080U);
  const Word quotes = word ^ (ones * '"');
  const Word backslashes = word ^ (ones * '\\');
  const Word below_space = (word - ones * 0x20) & ~word;
  const Word quote = (quotes - ones) & ~quotes;
  const Word backslash = (backslashes - ones) & ~backslashes;
  return ((below_space | quote | backslash | word) & highs) != 0;
}

template <class Word>
Word load_word(const char* at) noexcept {
  Word word = 0;
  std::memcpy(&word, at, sizeof(Word));
  return word;
}

template <class Word>
void store_word(char* at, Word word) noexcept {
  std::memcpy(at, &word, sizeof(Word));
}

// Whether every byte of both words is plain. With SSE2 (every x86-64 processor) one test covers
// both words in a few instructions, where the word arithmetic takes some fifteen per word: this
// runs for nearly every key, target and message of a line.
template <class Word>
[[gnu::always_inline]] inline bool all_plain(Word head, Word tail) noexcept {
#if defined(__SSE2__)
  const __m128i both = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
  // As signed bytes, those below 0x20 and those from 0x80 up are all less than 0x20.
  const __m128i special = _mm_or_si128(_mm_cmplt_epi8(both, _mm_set1_epi8(0x20)),
                                       _mm_or_si128(_mm_cmpeq_epi8(both, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(both, _mm_set1_epi8('\\'))));
  // The zero bytes above a narrower word would count as special: only the words' own bytes do.
  constexpr int own_bytes = sizeof(Word) == 8 ? 0xFFFF : 0x0F0F;
  return (_mm_movemask_epi8(special) & own_bytes) == 0;
#else
  return !needs_attention(head) && !needs_attention(tail);
#endif
}

// Copies a text of `sizeof(Word)` to twice that many bytes as two overlapping words, when all of
// its bytes are plain.
template <class Word>
[[gnu::always_inline]] inline bool copy_plain(char* at, const char* text,
                                              std::size_t size) noexcept {
  const auto head = load_word<Word>(text);
  const auto tail = load_word<Word>(text + size - sizeof(Word));
  if (!all_plain(head, tail)) {
    return false;
  }
  store_word(at, head);
  store_word(at + size - sizeof(Word), tail);
  return true;
}

// The general case of put_json_string_body.
char* put_json_string_any(char* at, std::string_view text) noexcept;

// The body of a JSON string: '"' and '\\' get a backslash, \b \t \n \f \r their short escapes,
// every other byte below 0x20 "\u00XX" (lower-case hex); everything else goes through unchanged,
// except bytes that are not UTF-8, which become U+FFFD. Needs room for json_string_room(text).
inline char* put_json_string_body(char* at, std::string_view text) noexcept {
  // Most keys, targets and messages are short and plain: two overlapping words copy them.
  const std::size_t size = text.size();
  if (size >= 8 && size <= 16) {
    if (copy_plain<std::uint64_t>(at, text.data(), size)) {
      return at + size;
    }
  } else if (size >= 4 && size < 8) {
    if (copy_plain<std::uint32_t>(at, text.data(), size)) {
      return at + size;
    }
  }
  return put_json_string_any(at, text);
}

// A JSON number in the float form: shortest round-trip digits, plain notation with ".0" or a
// fraction while the decimal point lies within 16 digits and at most 5 zeros follow it, exponent
// notation otherwise. NaN and infinities give null.
char* put_json_f64(char* at, double value) noexcept;

// Lays out the shortest digits D of a finite value (D × 10^k; point = number of digits + k).
char* lay_out_float(char* at, bool negative, std::string_view digits, int point) noexcept;

// Room for 20 bytes, the longest 64-bit integer.
inline char* put_decimal(char* at, std::uint64_t value) noexcept {
  return std::to_chars(at, at + 20, value).ptr;
}
inline char* put_decimal(char* at, std::int64_t value) noexcept {
  return std::to_chars(at, at + 20, value).ptr;
}
char* put_decimal(char* at, uint128 value) noexcept;
char* put_decimal(char* at, int128 value) noexcept;

// Appending forms.

// Room for the escaped body of `text`. Long texts are measured rather than given six bytes per
// byte, so that a reused buffer does not grow to six times their size.
inline std::size_t json_string_room(std::string_view text) noexcept {
  constexpr std::size_t measured_from = 1024;
  return text.size() < measured_from ? text.size() * max_escaped_bytes_per_byte
                                     : json_string_body_size(text);
}

inline void write_json_string(TextBuffer& out, std::string_view text) {
  char* at = out.reserve(json_string_room(text) + 2);
  *at++ = '"';
  at = put_json_string_body(at, text);
  *at++ = '"';
  out.commit(at);
}

inline void write_json_string_body(TextBuffer& out, std::string_view text) {
  out.commit(put_json_string_body(out.reserve(json_string_room(text)), text));
}

// "[01 ab]": each byte as two lower-case hex digits, one blank between; as a JSON string.
char* put_bytes_text(char* at, std::span<const unsigned char> bytes) noexcept;
inline std::size_t bytes_text_room(std::size_t count) noexcept { return 3 * count + 4; }
// [1,171]: a JSON array of numbers.
char* put_bytes_array(char* at, std::span<const unsigned char> bytes) noexcept;
inline std::size_t bytes_array_room(std::size_t count) noexcept { return 4 * count + 2; }

// The same appended to a std::string: the quoted, escaped string, its body alone, and the float
// form.
void write_json_string(std::string& out, std::string_view text);
void write_json_string_body(std::string& out, std::string_view text);
void write_json_f64(std::string& out, double value);

// Length of the well-formed UTF-8 sequence that starts `text` (its first byte 0x80 or more), or,
// negated, the length of its longest ill-formed start (at least 1).
int utf8_sequence_length(std::string_view text) noexcept;

// Length of a sequence at the end of `text` that is well-formed so far but cut short (0 to 3).
std::size_t unfinished_utf8_tail(std::string_view text) noexcept;

// Escapes text that arrives in pieces (a value's text rendering, which may stream one byte at a
// time) into the body of a JSON string, exactly as the pieces joined would be: a UTF-8 sequence
// split between pieces is held back until it is complete. finish() writes what is still held
// (an unfinished sequence, so U+FFFD). `Out` is a TextBuffer or a std::string.
template <class Out>
class JsonStringBodyWriter final : public Writer {
 public:
  explicit JsonStringBodyWriter(Out& out) noexcept : out_(out) {}

  FormatResult write(std::string_view text) override {
    // Complete a held sequence from the front of this piece, one byte at a time.
    while (held_size_ > 0 && !text.empty()) {
      held_[held_size_] = text.front();
      const std::string_view with_next(held_.data(), held_size_ + 1);
      const bool cut_short = unfinished_utf8_tail(with_next) == with_next.size();
      if (cut_short || utf8_sequence_length(with_next) == static_cast<int>(with_next.size())) {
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
    const std::size_t tail = unfinished_utf8_tail(text);
    write_json_string_body(out_, text.substr(0, text.size() - tail));
    if (tail > 0) {
      std::memcpy(held_.data(), text.data() + text.size() - tail, tail);
    }
    held_size_ = tail;
    return {};
  }

  void finish() {
    write_json_string_body(out_, std::string_view(held_.data(), held_size_));
    held_size_ = 0;
  }

 private:
  Out& out_;
  std::array<char, 4> held_{};
  std::size_t held_size_ = 0;
};

}  // namespace trace::internal
