#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qz {

// 36 characters, lower-case, 8-4-4-4-12, the bytes in stored order.
void append_uuid_text(std::string& out, const std::array<std::uint8_t, 16>& bytes);

} // namespace qz
