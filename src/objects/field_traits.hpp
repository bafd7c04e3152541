#pragma once

#include "classes/class_defs.hpp"
#include "classes/field_type.hpp"
#include "core/value_structs.hpp"
#include "objects/object_reader.hpp"
#include "objects/object_value.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

// One row per field type, read by everything that handles a field by its type: the decoder,
// the starting values of decoded objects, creation with defaults, the conversion into Python
// and both exporters. A new field type is one row here; code that must still branch does so
// on the row's category, never on every tag.
namespace qz {

// How a field's values are made, read and written.
enum class FieldCategory : std::uint8_t {
    Unknown, // no value of its own: each item is a warning and the record is passed over
    Skipped, // SerializeMap, SerializePair, TessikNameIndices: the record is passed over once
    Integer, // `Native` is the integer type; BitInt reads its own bit count
    Float,   // `Native` is float or double
    Bool,    // one bit
    String,  // length-prefixed bytes, text when they are all ASCII
    WString, // length-prefixed UTF-16 units
    Struct,  // `Native` is a value struct with a ValueLayout, UUniqueID included
    Option,  // Enum and BitFlags: a number or a name of an option of `Definition`
    Object,  // a nested object record
};

namespace field_traits_detail {

// A default kind as a template argument; `no_default` for the types that carry none.
inline constexpr int no_default = -1;
constexpr int default_arg(DefaultKind kind) {
    return static_cast<int>(kind);
}

// The columns every row has; the rows of some categories add their own.
template <FieldTag Tag, FieldCategory C, ValueKind V, int D, std::uint32_t LeastBits> struct Row {
    static constexpr FieldTag tag = Tag;
    static constexpr FieldCategory category = C;
    // The kind of a decoded value of this type (of each item, for a list).
    static constexpr ValueKind value_kind = V;
    // The kind of default that belongs to the type, none for the types that carry none.
    static constexpr std::optional<DefaultKind> default_kind =
        D == no_default ? std::nullopt : std::optional<DefaultKind>(static_cast<DefaultKind>(D));
    // The fewest bits one item takes in a record, with u16 lengths and u32 option numbers;
    // `least_item_bits` adjusts it to a read's flags. 0: items take no bits of their own.
    static constexpr std::uint32_t least_bits = LeastBits;
};

template <FieldTag Tag, ValueKind V, DefaultKind D, class T>
struct NumberRow : Row<Tag,
                       std::is_floating_point_v<T> ? FieldCategory::Float
                       : std::is_same_v<T, bool>   ? FieldCategory::Bool
                                                   : FieldCategory::Integer,
                       V, default_arg(D), std::is_same_v<T, bool> ? 1 : sizeof(T) * 8> {
    using Native = T;
};

template <FieldTag Tag, ValueKind V, DefaultKind D, ValueStruct T>
struct StructRow : Row<Tag, FieldCategory::Struct, V, default_arg(D), sizeof(T) * 8> {
    using Native = T;
};

template <FieldTag Tag, class Def>
struct OptionRow : Row<Tag, FieldCategory::Option,
                       std::is_same_v<Def, EnumDef> ? ValueKind::Enum : ValueKind::BitFlags,
                       default_arg(DefaultKind::Enum), 32> {
    using Definition = Def;
    // The definition a field of this type refers to, null when the set lacks it.
    static const Def* find(const ClassDefs& defs, const FieldType& type) noexcept {
        if constexpr (std::is_same_v<Def, EnumDef>)
            return defs.enum_by_id(type.first);
        else
            return defs.bit_flags_by_index(type.first);
    }
};

} // namespace field_traits_detail

template <FieldTag Tag> struct FieldTraits;

#define QZ_NUMBER_ROW(tag, value, def, type)                                                       \
    template <>                                                                                    \
    struct FieldTraits<FieldTag::tag>                                                              \
        : field_traits_detail::NumberRow<FieldTag::tag, ValueKind::value, DefaultKind::def,        \
                                         type> {};
#define QZ_STRUCT_ROW(tag)                                                                         \
    template <>                                                                                    \
    struct FieldTraits<FieldTag::tag>                                                              \
        : field_traits_detail::StructRow<FieldTag::tag, ValueKind::tag, DefaultKind::tag, tag> {};
#define QZ_PLAIN_ROW(tag, category, value, def, least_bits)                                        \
    template <>                                                                                    \
    struct FieldTraits<FieldTag::tag>                                                              \
        : field_traits_detail::Row<FieldTag::tag, FieldCategory::category, ValueKind::value,       \
                                   field_traits_detail::def, least_bits> {};

QZ_PLAIN_ROW(Unknown, Unknown, Null, no_default, 0)
QZ_NUMBER_ROW(U8, U8, U8, std::uint8_t)
QZ_NUMBER_ROW(I8, I8, I8, std::int8_t)
QZ_NUMBER_ROW(U16, U16, U16, std::uint16_t)
QZ_NUMBER_ROW(I16, I16, I16, std::int16_t)
QZ_NUMBER_ROW(U32, U32, U32, std::uint32_t)
QZ_NUMBER_ROW(I32, I32, I32, std::int32_t)
QZ_NUMBER_ROW(U64, U64, U64, std::uint64_t)
QZ_NUMBER_ROW(I64, I64, I64, std::int64_t)
QZ_NUMBER_ROW(F32, F32, F32, float)
QZ_NUMBER_ROW(F64, F64, F64, double)
QZ_NUMBER_ROW(Bool, Bool, Bool, bool)
QZ_PLAIN_ROW(String, String, String, default_arg(DefaultKind::String), 16)
QZ_PLAIN_ROW(WString, WString, WString, default_arg(DefaultKind::WString), 16)
QZ_NUMBER_ROW(Gid, U64, Gid, std::uint64_t)
// Its own bit count wide, unsigned whatever the type name says; the row gives a 0-bit one.
template <>
struct FieldTraits<FieldTag::BitInt>
    : field_traits_detail::Row<FieldTag::BitInt, FieldCategory::Integer, ValueKind::U64,
                               field_traits_detail::default_arg(DefaultKind::BitInt), 0> {
    using Native = std::uint64_t;
};
QZ_STRUCT_ROW(Vector3D)
QZ_STRUCT_ROW(PointFloat)
QZ_STRUCT_ROW(PointInt)
QZ_STRUCT_ROW(PointUInt)
QZ_STRUCT_ROW(RectFloat)
QZ_STRUCT_ROW(RectInt)
QZ_STRUCT_ROW(RectUInt)
QZ_STRUCT_ROW(Matrix3x3)
QZ_STRUCT_ROW(SizeInt)
QZ_STRUCT_ROW(SizeFloat)
QZ_STRUCT_ROW(SizeUInt)
QZ_STRUCT_ROW(UUniqueID)
QZ_STRUCT_ROW(Color)
template <>
struct FieldTraits<FieldTag::Enum> : field_traits_detail::OptionRow<FieldTag::Enum, EnumDef> {};
template <>
struct FieldTraits<FieldTag::BitFlags>
    : field_traits_detail::OptionRow<FieldTag::BitFlags, BitFlagsDef> {};
// A nested record takes at least its class hash.
QZ_PLAIN_ROW(Class, Object, Null, no_default, 32)
QZ_PLAIN_ROW(SerializeMap, Skipped, Null, no_default, 0)
QZ_PLAIN_ROW(SerializePair, Skipped, Null, no_default, 0)
QZ_PLAIN_ROW(TessikNameIndices, Skipped, Null, no_default, 0)

#undef QZ_PLAIN_ROW
#undef QZ_STRUCT_ROW
#undef QZ_NUMBER_ROW

namespace field_traits_detail {
// One entry per tag, each calling `f` with that tag's row. The table is static, so that a
// dispatch costs one indirect call and never builds the table where it is used.
template <class F, class R, class Tags> struct RowCalls;
template <class F, class R, std::size_t... I> struct RowCalls<F, R, std::index_sequence<I...>> {
    template <std::size_t J> static constexpr R call(F& f) { return f(FieldTraits<FieldTag(J)>{}); }
    static constexpr R (*const table[])(F&) = {&call<I>...};
};
} // namespace field_traits_detail

// Calls `f(FieldTraits<tag>{})` and returns what it returns: the one place that turns a
// run-time tag into its row.
template <class F> constexpr decltype(auto) visit_field_tag(FieldTag tag, F&& f) {
    using R = decltype(f(FieldTraits<FieldTag::Unknown>{}));
    using Calls = field_traits_detail::RowCalls<std::remove_reference_t<F>, R,
                                                std::make_index_sequence<field_tag_count>>;
    return Calls::table[static_cast<std::size_t>(tag)](f);
}

// The row's column for a run-time tag.
constexpr FieldCategory field_category(FieldTag tag) {
    return visit_field_tag(tag, [](auto row) { return row.category; });
}

// The fewest bits one item of the type takes in a record read with `flags`. 0 for the types
// whose items take no bits: Unknown, the skipped ones and a BitInt of no bits.
constexpr std::uint64_t least_item_bits(const FieldType& type, std::uint32_t flags) {
    const std::uint64_t length_bits = (flags & read_flags::compact_lengths) ? 8 : 16;
    return visit_field_tag(type.tag, [&](auto row) -> std::uint64_t {
        using Row = decltype(row);
        if constexpr (Row::tag == FieldTag::BitInt)
            return type.bits;
        else if constexpr (Row::category == FieldCategory::String ||
                           Row::category == FieldCategory::WString)
            return length_bits;
        else if constexpr (Row::category == FieldCategory::Option)
            return (flags & read_flags::enums_as_names) ? length_bits : Row::least_bits;
        else
            return Row::least_bits;
    });
}

namespace field_traits_detail {
template <std::size_t... I> constexpr bool rows_in_tag_order(std::index_sequence<I...>) {
    return ((FieldTraits<FieldTag(I)>::tag == FieldTag(I)) && ...);
}
static_assert(rows_in_tag_order(std::make_index_sequence<field_tag_count>{}));
} // namespace field_traits_detail

} // namespace qz
