/*
 * Turns the Default text of a class field into a typed DefaultValue and, for enum and bit-flags
 * fields, recasts that value as an enum number. parse_default_value picks the kind from the
 * field's type tag and reads the text by that kind, falling back to the kind's zero when the text
 * does not read. convert_flagged_default works on a field that already holds such a default:
 * as_enum_int turns integer and enum defaults into an EnumInt, and any other kind is logged and
 * removed.
 */
#include "classes/xml/defaults.hpp"

#include "classes/debug_text.hpp"
#include "classes/field_flags.hpp"
#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

#include <utility>
#include <variant>

namespace qz::xml {

namespace {

template <DefaultKind K> DefaultValue integer_default(std::string_view text) {
    using T = DefaultValue::Type<K>;
    // A text that does not read as T gives zero: "abc" for a U8 field is 0.
    return DefaultValue::make<K>(parse_decimal<T>(text).value_or(T{0}));
}

// The number after a four-byte prefix ("abcd123" is 123); the prefix is not looked at.
std::uint64_t gid_default(std::string_view text) {
    // "abcd" and anything shorter have no number after the prefix, so the default is 0.
    if (text.size() <= 4) return 0;
    const auto fifth = static_cast<unsigned char>(text[4]);
    // A fifth byte of the form 10xxxxxx continues a multibyte UTF-8 character, so the four-byte
    // cut falls inside a character and the default is 0.
    if ((fifth & 0xC0) == 0x80) return 0;
    return parse_decimal<std::uint64_t>(text.substr(4)).value_or(0);
}

// Only the six integer kinds U8 to I32 and Enum give a number; U64, I64, floats, strings and the
// rest give none.
std::optional<EnumInt> as_enum_int(const DefaultValue& value) {
    switch (value.kind()) {
    case DefaultKind::U8:
        return EnumInt::u8(*value.get<DefaultKind::U8>());
    case DefaultKind::I8:
        return EnumInt::i8(*value.get<DefaultKind::I8>());
    case DefaultKind::U16:
        return EnumInt::u16(*value.get<DefaultKind::U16>());
    case DefaultKind::I16:
        return EnumInt::i16(*value.get<DefaultKind::I16>());
    case DefaultKind::U32:
        return EnumInt::u32(*value.get<DefaultKind::U32>());
    case DefaultKind::I32:
        return EnumInt::i32(*value.get<DefaultKind::I32>());
    case DefaultKind::Enum:
        return *value.get<DefaultKind::Enum>();
    default:
        return std::nullopt;
    }
}

// The all-zero default of a kind chosen at run time.
template <std::size_t... I> DefaultValue zero_default(DefaultKind kind, std::index_sequence<I...>) {
    // One maker per alternative of Storage, in index order, each returning that kind's zero value;
    // the table lines up with DefaultKind only while each kind's number equals its alternative's
    // index.
    static constexpr DefaultValue (*make_zero[])() = {
        [] { return DefaultValue::make<static_cast<DefaultKind>(I)>(); }...};
    // The kind's number picks its maker, so it must be below the alternative count.
    return make_zero[static_cast<std::size_t>(kind)]();
}

} // namespace

std::optional<DefaultValue> parse_default_value(FieldType type, std::string_view text) {
    using K = DefaultKind;
    // A type tag with no default kind gives no default at all.
    const std::optional<K> kind = default_kind_of(type.tag);
    if (!kind) return std::nullopt;
    switch (*kind) {
    case K::U8:
        return integer_default<K::U8>(text);
    case K::U16:
        return integer_default<K::U16>(text);
    case K::U32:
        return integer_default<K::U32>(text);
    case K::U64:
        return integer_default<K::U64>(text);
    case K::I16:
        return integer_default<K::I16>(text);
    case K::I32:
        return integer_default<K::I32>(text);
    case K::I64:
        return integer_default<K::I64>(text);
    case K::I8:
        // The first byte is the value, as the files have always been read: "5" is 53.
        return DefaultValue::make<K::I8>(text.empty() ? std::int8_t{0}
                                                      : static_cast<std::int8_t>(text.front()));
    case K::F32:
        return DefaultValue::make<K::F32>(parse_decimal_f32(text).value_or(0.0f));
    case K::F64:
        return DefaultValue::make<K::F64>(parse_decimal_f64(text).value_or(0.0));
    case K::Bool:
        // Only an empty text and "0" are false; "false" and "no" read as true.
        return DefaultValue::make<K::Bool>(!(text.empty() || text == "0"));
    case K::String:
        return DefaultValue::make<K::String>(text);
    case K::WString:
        return DefaultValue::make<K::WString>(text);
    case K::Gid:
        return DefaultValue::make<K::Gid>(gid_default(text));
    case K::BitInt:
        return DefaultValue::make<K::BitInt>(parse_decimal<std::uint64_t>(text).value_or(0));
    case K::Enum:
        // The text is ignored and the value is always 0.
        return DefaultValue::make<K::Enum>(EnumInt::i32(0));
    default:
        // The value structs: their text is not read.
        return zero_default(*kind,
                            std::make_index_sequence<std::variant_size_v<DefaultValue::Storage>>());
    }
}

void convert_flagged_default(FieldDef& field, const ClassDraft& owner, const ClassDefs& defs) {
    if (!field.default_value) return;
    const bool bits = (field.flags & flags::BITS) != 0;
    // Only fields flagged as bit flags or enum are converted; others keep their default as parsed.
    if (!bits && (field.flags & flags::ENUM) == 0) return;
    if (auto number = as_enum_int(*field.default_value)) {
        // The integer is replaced by the same number stored as Enum, e.g. a U8 of 3 becomes an
        // Enum of u8 3.
        field.default_value = DefaultValue::make<DefaultKind::Enum>(*number);
        return;
    }
    QZ_LOG(log::Level::Warn, log::target::classes_xml,
           str_cat(bits ? "Found a default value that is not an integer for a bitflag field "
                        : "Found a default value that is not an integer for an enum field ",
                   debug_name(defs, field.name), " on class ", debug_name(defs, owner.name),
                   ", instead it is: ", fmt_default_value(*field.default_value),
                   ". Ignoring the default value. Please report this to the developer."));
    // After the warning the field has no default.
    field.default_value.reset();
}

} // namespace qz::xml
