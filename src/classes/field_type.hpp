#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The value kinds the object reader decodes, in their in-memory numbering. The class database
// numbers them differently (see cdb_type_id).
enum class FieldTag : std::uint8_t {
    Unknown,
    U8,
    I8,
    U16,
    I16,
    U32,
    I32,
    U64,
    I64,
    F32,
    F64,
    Bool,
    String,
    WString,
    Gid,
    BitInt,
    Vector3D,
    PointFloat,
    PointInt,
    PointUInt,
    RectFloat,
    RectInt,
    RectUInt,
    Matrix3x3,
    SizeInt,
    SizeFloat,
    SizeUInt,
    UUniqueID,
    Color,
    Enum,
    BitFlags,
    Class,
    SerializeMap,
    SerializePair,
    TessikNameIndices,
};

inline constexpr std::uint8_t field_tag_count = 35;

// A field's type: the tag and its parameters. `bits` is the bit count of a BitInt; `first`
// is the enum id, bit-flags index or class id, and with `second` the two hashes of a
// SerializeMap or SerializePair.
struct FieldType {
    FieldTag tag = FieldTag::Unknown;
    std::uint8_t bits = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static constexpr FieldType of(FieldTag tag) { return {tag, 0, 0, 0}; }
    static constexpr FieldType bit_int(std::uint8_t bits) { return {FieldTag::BitInt, bits, 0, 0}; }
    static constexpr FieldType enumeration(std::uint32_t enum_id) {
        return {FieldTag::Enum, 0, enum_id, 0};
    }
    static constexpr FieldType bit_flags(std::uint32_t index) {
        return {FieldTag::BitFlags, 0, index, 0};
    }
    static constexpr FieldType class_ref(std::uint32_t class_id) {
        return {FieldTag::Class, 0, class_id, 0};
    }
    static constexpr FieldType serialize_map(std::uint32_t a, std::uint32_t b) {
        return {FieldTag::SerializeMap, 0, a, b};
    }
    static constexpr FieldType serialize_pair(std::uint32_t a, std::uint32_t b) {
        return {FieldTag::SerializePair, 0, a, b};
    }

    friend constexpr bool operator==(const FieldType&, const FieldType&) = default;
};

// The variant name as the debug texts write it: "U32", "BitInt", "TessikNameIndices".
std::string_view field_tag_name(FieldTag tag) noexcept;

// A type name as the definition files write it, with any pointer decoration already removed.
// Hashed parameters use light_hash when `use_light_hash`, else orv_hash.
std::optional<FieldType> parse_field_type(std::string_view text, bool use_light_hash);

// "U32", "BitInt(24)", "Enum(12345)", "SerializePair(88457, 0)".
void append_field_type(std::string& out, FieldType type);
std::string fmt_field_type(FieldType type);

} // namespace qz
