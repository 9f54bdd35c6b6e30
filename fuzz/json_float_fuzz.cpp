// Each input gives up to two doubles: its first 8 bytes as they lie in memory, and the input read
// as decimal text. The number written for each must read back to the same double and follow the
// layout rules; the expected text is laid out here from the shortest scientific form that
// std::to_chars gives, not by the writer's own layout code.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json_writer.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// D (n digits) and p, for |value| = 0.D × 10^p.
struct Shortest {
  std::string digits;
  int point = 0;
};

Shortest shortest(double magnitude) {
  std::array<char, 64> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                          std::chars_format::scientific);
  check(error == std::errc());
  const std::string_view printed(text.data(), static_cast<std::size_t>(end - text.data()));
  const std::size_t e = printed.find('e');
  Shortest result;
  for (const char c : printed.substr(0, e)) {
    if (c != '.') {
      result.digits.push_back(c);
    }
  }
  result.point = std::atoi(std::string(printed.substr(e + 1)).c_str()) + 1;
  return result;
}

std::string expected_text(double value) {
  if (!std::isfinite(value)) {
    return "null";
  }
  const auto [digits, p] = shortest(std::fabs(value));
  const int n = static_cast<int>(digits.size());
  const int k = p - n;
  std::string text = std::signbit(value) ? "-" : "";
  if (k >= 0 && p <= 16) {
    text += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (p > 0 && p <= 16) {
    text += digits.substr(0, static_cast<std::size_t>(p)) + "." +
            digits.substr(static_cast<std::size_t>(p));
  } else if (p > -5 && p <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-p), '0') + digits;
  } else {
    text += digits.substr(0, 1);
    if (n > 1) {
      text += "." + digits.substr(1);
    }
    text += "e" + std::to_string(p - 1);
  }
  return text;
}

double read_back(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  check(end == text.c_str() + text.size());
  return value;
}

void check_value(double value) {
  std::string out;
  trace::internal::write_json_f64(out, value);
  check(out == expected_text(value));
  if (!std::isfinite(value)) {
    return;
  }
  check(same(read_back(out), value));
  check(nlohmann::json::accept(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    check_value(value);
  }
  if (size <= 64) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str()) {
      check_value(value);
    }
  }
  return 0;
}
