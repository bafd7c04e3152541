#pragma once

#include "classes/field_type.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The class database file: magic, mode byte, string table, classes with their fields, enums,
// bit-flags definitions; little-endian, no padding.
namespace qz::cdb {

inline constexpr std::string_view magic = "qzcdb";

// The type ids of the file: 0 to 19 are the tags, the rest are moved.
inline constexpr std::uint8_t max_type_id = 34;

constexpr std::uint8_t type_id(FieldTag tag) noexcept {
    const auto t = static_cast<std::uint8_t>(tag);
    if (t <= 19) return t;
    if (t <= static_cast<std::uint8_t>(FieldTag::RectUInt)) return t + 12; // Rect* -> 32..34
    return t - 3;                                                          // Matrix3x3.. -> 20..31
}

constexpr std::optional<FieldTag> tag_of_type_id(std::uint8_t id) noexcept {
    if (id <= 19) return static_cast<FieldTag>(id);
    if (id <= 31) return static_cast<FieldTag>(id + 3);
    if (id <= max_type_id) return static_cast<FieldTag>(id - 12);
    return std::nullopt;
}

// The least each record takes in the file: no count may reserve more than the rest of the file
// could hold.
inline constexpr std::size_t min_string_entry = 1;
inline constexpr std::size_t min_class_record = 14;
inline constexpr std::size_t min_field_record = 17;
inline constexpr std::size_t min_enum_record = 15;
inline constexpr std::size_t min_bit_flags_record = 7;
inline constexpr std::size_t option_record = 8;

} // namespace qz::cdb
