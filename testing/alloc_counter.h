// Counts heap allocations made through operator new in the program that links
// alloc_counter.cpp, so that a test or a benchmark can check allocations per operation.
#pragma once

#include <cstdint>

namespace test_support {

std::uint64_t allocation_count() noexcept;

}  // namespace test_support
