#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

struct NamedFlag {
    std::string_view name;
    std::uint32_t bits;
};

namespace flags {
inline constexpr std::uint32_t SAVE = 0x1;
inline constexpr std::uint32_t BITS = 0x100000;
inline constexpr std::uint32_t ENUM = 0x200000;
inline constexpr std::uint32_t ALL_NAMED = 0xFFFF03FF;
} // namespace flags

// The 28 named flags in declaration order, the order the text form lists them.
inline constexpr std::array<NamedFlag, 28> named_flags = {{
    {"SAVE", 0x1},           {"COPY", 0x2},
    {"PUBLIC", 0x4},         {"TRANSMITPLAYER", 0x8},
    {"TRANSMITCSR", 0x10},   {"PERSIST", 0x20},
    {"DEPRECATED", 0x40},    {"NOSCRIPT", 0x80},
    {"DELTA_SAVE", 0x100},   {"BINARY", 0x200},
    {"DEFAULT", 0x7},        {"TRANSMIT", 0x18},
    {"NOEDIT", 0x10000},     {"FILENAME", 0x20000},
    {"COLOR", 0x40000},      {"RANGE", 0x80000},
    {"BITS", 0x100000},      {"ENUM", 0x200000},
    {"LOCALIZED", 0x400000}, {"STRINGKEY", 0x800000},
    {"OBJECTID", 0x1000000}, {"REFERENCEID", 0x2000000},
    {"RADIANS", 0x4000000},  {"NAME", 0x8000000},
    {"NAMEREF", 0x10000000}, {"OVERRIDE", 0x20000000},
    {"WEAK", 0x40000000},    {"EDITORMASK", 0xFFFF0000},
}};

// The names joined by " | ", with any bits no name covers as a trailing hex item;
// "0x0" for no bits.
std::string field_flags_names(std::uint32_t bits);

// Parses "SAVE | COPY": every piece between bars, trimmed of white space, must be a name.
// On failure `bad_piece` holds the first trimmed piece that is none.
std::optional<std::uint32_t> parse_field_flags(std::string_view text, std::string& bad_piece);

} // namespace qz
