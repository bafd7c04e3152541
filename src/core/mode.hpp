#pragma once

#include <cstdint>
#include <string_view>

namespace qz {

// The game mode: it selects how names are hashed into ids.
enum class Mode : std::uint8_t { Orvane = 0, Tessik = 1 };

} // namespace qz
