/*
 * Builds the debug texts of string references, enum integers, modes and default values. Each has
 * an append form that writes into a caller's string and a fmt form that returns a fresh one. A
 * default value prints as its kind name, then its payload inside brackets; std::visit picks the
 * payload, and append_payload formats it by its C++ type.
 */
#include "classes/debug_text.hpp"

#include "core/debug_string.hpp"
#include "core/float_text.hpp"
#include "core/text.hpp"
#include "core/value_text.hpp"

namespace qz {

namespace {

// Bool is caught first because it is also an integral type and would otherwise reach append_int.
template <class T> void append_number(std::string& out, T value) {
    if constexpr (std::is_same_v<T, bool>)
        out.append(value ? "true" : "false");
    else if constexpr (std::is_floating_point_v<T>)
        append_debug(out, value);
    else
        append_int(out, value);
}

// Chooses the text by the payload's static type; anything that is not arithmetic, std::string or
// EnumInt falls to the append_debug overload for that type.
template <class T> void append_payload(std::string& out, const T& value) {
    if constexpr (std::is_arithmetic_v<T>)
        append_number(out, value);
    else if constexpr (std::is_same_v<T, std::string>)
        append_debug_quoted(out, value);
    else if constexpr (std::is_same_v<T, EnumInt>)
        append_enum_int(out, value);
    else
        append_debug(out, value);
}

} // namespace

std::string_view enum_int_kind_name(EnumIntKind kind) noexcept {
    static constexpr std::string_view names[] = {"U8", "I8", "U16", "I16", "U32", "I32"};
    const auto i = static_cast<std::size_t>(kind);
    // A kind outside the table prints as I32.
    return i < std::size(names) ? names[i] : std::string_view("I32");
}

std::string_view default_kind_name(DefaultKind kind) noexcept {
    static constexpr std::string_view names[] = {
        "U8",        "I8",        "U16",       "I16",      "U32",        "I32",
        "U64",       "I64",       "F32",       "F64",      "Bool",       "String",
        "WString",   "BitInt",    "Gid",       "Vector3D", "PointFloat", "PointInt",
        "PointUInt", "RectFloat", "RectInt",   "RectUInt", "Matrix3x3",  "SizeInt",
        "SizeFloat", "SizeUInt",  "UUniqueID", "Color",    "Enum",
    };
    // Ties the table to the storage variant: one name per alternative, so indexing by a kind that
    // matches an alternative stays in range.
    static_assert(std::size(names) == std::variant_size_v<DefaultValue::Storage>);
    return names[static_cast<std::size_t>(kind)];
}

void append_string_ptr(std::string& out, StringPtr ref) {
    out.append("StringPtr { index: ");
    append_int(out, ref.index);
    out.append(", generation: ");
    append_int(out, ref.generation);
    out.append(" }");
}

std::string fmt_string_ptr(StringPtr ref) {
    std::string out;
    append_string_ptr(out, ref);
    return out;
}

void append_enum_int(std::string& out, EnumInt value) {
    out.append(enum_int_kind_name(value.kind()));
    out.push_back('(');
    append_int(out, value.value());
    out.push_back(')');
}

std::string fmt_enum_int(EnumInt value) {
    std::string out;
    append_enum_int(out, value);
    return out;
}

std::string fmt_enum_option_value(const EnumOptionValue& value) {
    std::string out;
    if (const auto* number = std::get_if<EnumInt>(&value)) {
        out.append("Value(");
        append_enum_int(out, *number);
    } else {
        out.append("Name(");
        // std::get relies on the option value holding a StringPtr whenever it does not hold an
        // EnumInt.
        append_string_ptr(out, std::get<StringPtr>(value));
    }
    out.push_back(')');
    return out;
}

std::string_view fmt_mode(std::uint8_t mode_byte) noexcept {
    return mode_byte == 0 ? "Orvane" : "Tessik";
}

void append_default_value(std::string& out, const DefaultValue& value) {
    out.append(default_kind_name(value.kind()));
    out.push_back('(');
    // The generic lambda is instantiated once per storage alternative, so every alternative needs
    // an append_payload branch that compiles.
    std::visit([&](const auto& payload) { append_payload(out, payload); }, value.storage());
    out.push_back(')');
}

std::string fmt_default_value(const DefaultValue& value) {
    std::string out;
    append_default_value(out, value);
    return out;
}

} // namespace qz
