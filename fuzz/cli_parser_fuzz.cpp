// Arguments are the fuzz input split at NUL bytes. The parser must never crash, must give the same
// answer twice, and may only fail with one of its three messages, naming the offending element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli_internal.h"

namespace {

bool is_option(std::string_view arg) {
  for (std::string_view form :
       {"-n", "--name", "-i", "--input", "-l", "--list-scenarios", "-h", "--help"}) {
    if (arg == form) {
      return true;
    }
  }
  return false;
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (true) {
    const auto nul = rest.find('\0');
    arguments.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(nul + 1);
  }

  const auto first = talvore::internal::parse_cli_arguments(arguments);
  const auto second = talvore::internal::parse_cli_arguments(arguments);
  check(first.has_value() == second.has_value());
  if (first.has_value()) {
    check(*first == *second);
    const auto& parsed = first->scenario_arguments;
    // Every recorded value is some element of the list.
    for (const auto* value : {&parsed.name, &parsed.input}) {
      if (value->has_value()) {
        bool seen = false;
        for (const auto& arg : arguments) {
          seen = seen || arg == **value;
        }
        check(seen);
      }
    }
    return 0;
  }

  check(first.error() == second.error());
  const std::string& message = first.error();
  constexpr std::string_view kUnknown = "Unknown argument provided: ";
  if (message == "Failed to read name parameter") {
    check(arguments.back() == "-n" || arguments.back() == "--name");
  } else if (message == "Failed to read input parameter") {
    check(arguments.back() == "-i" || arguments.back() == "--input");
  } else {
    check(message.starts_with(kUnknown));
    const auto element = std::string_view(message).substr(kUnknown.size());
    check(!is_option(element));
    bool seen = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      seen = seen || arguments[i] == element;
    }
    check(seen);
  }
  return 0;
}
