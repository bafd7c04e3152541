#pragma once

#include <cstdint>
#include <vector>

namespace qz {

// An object whose class the definitions lack, kept as its raw bytes.
struct UnknownClass {
    std::vector<std::uint8_t> data;
    std::uint32_t class_id = 0;
};

} // namespace qz
