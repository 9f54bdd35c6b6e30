// The outcome of every fallible operation of the library: a value (or nothing) on success,
// one message string on failure. Messages are passed up unchanged; they are part of the interface.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace talvore {

template <class T = void>
using Result = tl::expected<T, std::string>;

}  // namespace talvore
