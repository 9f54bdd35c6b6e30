// Severity levels of trace events and spans, from the most verbose to the most severe.
#pragma once

#include <cstdint>
#include <string_view>

namespace trace {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
constexpr std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "ERROR";
}

// True when `level` passes a filter whose most verbose admitted level is `max_level`.
constexpr bool level_admitted(Level level, Level max_level) noexcept {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(max_level);
}

}  // namespace trace
