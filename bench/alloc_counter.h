// Counts heap allocations made through operator new and malloc in the benchmark binary that links
// alloc_counter.cpp, so that a benchmark can report allocations per iteration.
#pragma once

#include <cstdint>

namespace talvore::bench {

std::uint64_t allocation_count() noexcept;

}  // namespace talvore::bench
