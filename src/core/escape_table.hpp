#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

struct CodeRange {
    std::uint32_t first, last;
};

// Sorted, disjoint ranges of the code points a debug text escapes (generated).
extern const CodeRange escaped_code_ranges[];
extern const std::size_t escaped_code_range_count;

} // namespace qz
