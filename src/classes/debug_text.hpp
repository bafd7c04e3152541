#pragma once

#include "classes/class_defs.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

// The debug texts of the small value types, as log and error messages embed them.

// "StringPtr { index: 3, generation: 0 }".
void append_string_ptr(std::string& out, StringPtr ref);
std::string fmt_string_ptr(StringPtr ref);

// "U8(5)", "I32(-7)".
void append_enum_int(std::string& out, EnumInt value);
std::string fmt_enum_int(EnumInt value);

// "Value(U32(5))" or "Name(StringPtr { index: 12, generation: 0 })".
std::string fmt_enum_option_value(const EnumOptionValue& value);

// "Orvane" for the byte 0, "Tessik" for any other.
std::string_view fmt_mode(std::uint8_t mode_byte) noexcept;
inline std::string_view fmt_mode(Mode mode) noexcept {
    return fmt_mode(static_cast<std::uint8_t>(mode));
}

// "I16(-2)", "F32(1e-5)", "String(\"a\\\"b\")", "Vector3D(Vector3D { x: 0.0, ... })".
void append_default_value(std::string& out, const DefaultValue& value);
std::string fmt_default_value(const DefaultValue& value);

// The name of a kind as the debug texts write it: "U8", "WString", "Enum".
std::string_view default_kind_name(DefaultKind kind) noexcept;
std::string_view enum_int_kind_name(EnumIntKind kind) noexcept;

} // namespace qz
