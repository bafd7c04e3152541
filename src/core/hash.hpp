#pragma once

#include "core/mode.hpp"

#include <cstdint>
#include <string_view>

namespace qz {

// Both hashes take the UTF-8 bytes of a text unchanged.
std::uint32_t orv_hash(std::string_view text) noexcept;
std::uint32_t light_hash(std::string_view text) noexcept;

inline std::uint32_t mode_hash(Mode mode, std::string_view text) noexcept {
    return mode == Mode::Orvane ? orv_hash(text) : light_hash(text);
}

// The id that object files carry for a field: its type text as written plus its name.
inline std::uint32_t field_id(Mode mode, std::string_view type_text,
                              std::string_view name) noexcept {
    return mode_hash(mode, type_text) + light_hash(name);
}

} // namespace qz
