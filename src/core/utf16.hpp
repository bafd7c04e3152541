#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qz {

// Appends the UTF-8 form of UTF-16 code units stored little-endian, two bytes each (an odd
// last byte is ignored). False at a surrogate that is not half of a pair; `out` then holds
// what came before it.
bool append_utf16le(std::string& out, std::span<const std::uint8_t> units);

} // namespace qz
