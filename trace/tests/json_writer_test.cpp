// The JSON pieces on their own: what whole lines do not reach easily.
#include "json_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace {

using trace::internal::TextBuffer;
using trace::internal::write_json_f64;
using trace::internal::write_json_string;

TEST(JsonString, ReplacesBytesThatAreNotUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\xC3\xA9", "\xC3\xA9"},                  // two bytes
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // three bytes
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // the highest code point
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                     // never a lead byte
      {"\x80", "\xEF\xBF\xBD"},                  // a lone continuation byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte on its own
      {"\xE2\x82", "\xEF\xBF\xBD"},              // cut short: one replacement
      {"\xE2\x82"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string out;
    write_json_string(out, text);
    EXPECT_EQ(out, "\"" + expected + "\"");
  }
}

// A byte that needs attention at every position of texts of every length up to a few words, so
// that each way through the escaper (whole words, overlapping words, single bytes) meets it.
TEST(JsonString, EscapesAtEveryPositionAndLength) {
  const std::vector<std::pair<std::string, std::string>> specials{
      {"\"", "\\\""},      {"\\", "\\\\"},           {"\n", "\\n"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},      {" ", " "},
      {"\x7f", "\x7f"},    {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}};
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const auto& [special, escaped] : specials) {
        std::string text(at, 'a');
        text.append(special).append(size - at - 1, 'b');
        std::string expected(1, '"');
        expected.append(at, 'a').append(escaped).append(size - at - 1, 'b').append(1, '"');
        std::string out;
        write_json_string(out, text);
        ASSERT_EQ(out, expected) << "size " << size << " at " << at;
        TextBuffer buffer;
        trace::internal::write_json_string(buffer, text);
        ASSERT_EQ(buffer.view(), expected) << "size " << size << " at " << at;
      }
    }
  }
}

TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "x";
  write_json_string(out, "");
  write_json_string(out, "\"");
  EXPECT_EQ(out, R"(x"""\"")");
}

TEST(JsonStringBody, EscapesPiecesAsTheirJoinedText) {
  const std::vector<std::vector<std::string>> cases{
      {"caf\xC3", "\xA9"},
      {"\xE2", "\x82", "\xAC", "\xF0", "\x9F", "", "\x98", "\x80"},
      {"\xE2", "\x82", "a"},           // ill-formed: one replacement, then the byte itself
      {"\xE2", "\xC3", "\xA9"},        // ill-formed, then a lead that starts a good sequence
      {"\xE0", "\x80"},                // cannot start well: replaced byte by byte
      {"\xF0\x9F\x98", "\x80\n\xC3"},  // cut short at the very end
      {"\xC3", "\"", "\\"},
      {"a\xFF", "b", ""},
  };
  for (const auto& pieces : cases) {
    std::string joined;
    std::string out;
    trace::internal::JsonStringBodyWriter writer(out);
    for (const auto& piece : pieces) {
      joined += piece;
      ASSERT_TRUE(writer.write(piece));
      // An empty view with no storage behind it, as a rendering may pass.
      ASSERT_TRUE(writer.write(std::string_view()));
    }
    writer.finish();
    SCOPED_TRACE(testing::PrintToString(joined));
    std::string expected;
    trace::internal::write_json_string_body(expected, joined);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonNumber, WritesTheEdgesOfEachRule) {
  const std::vector<std::pair<double, std::string>> cases{
      {9007199254740993.0, "9007199254740992.0"},  // 16 digits before the point
      {1e-5, "0.00001"},
      {1.2e-5, "0.000012"},
      {9.99e-6, "9.99e-6"},
      {100.0, "100.0"},
      {-1e300, "-1e300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {-std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    std::string out;
    write_json_f64(out, value);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonNumber, WritesEvery128BitMagnitude) {
  const std::vector<std::pair<trace::uint128, std::string>> unsigned_cases{
      {0, "0"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {trace::uint128{std::numeric_limits<std::uint64_t>::max()} + 1, "18446744073709551616"},
      {trace::uint128{10'000'000'000'000'000'000U} * 10'000'000'000'000'000'000U,
       "100000000000000000000000000000000000000"},
      {std::numeric_limits<trace::uint128>::max(), "340282366920938463463374607431768211455"},
  };
  const auto decimal = [](auto value) {
    std::array<char, trace::internal::max_decimal_bytes> digits{};
    return std::string(digits.data(), trace::internal::put_decimal(digits.data(), value));
  };
  for (const auto& [value, expected] : unsigned_cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(decimal(value), expected);
  }
  EXPECT_EQ(decimal(trace::int128{-1}), "-1");
  EXPECT_EQ(decimal(std::numeric_limits<trace::int128>::max()),
            "170141183460469231731687303715884105727");
}

}  // namespace
