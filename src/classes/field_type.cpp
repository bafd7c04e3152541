/*
 * Maps the Type attribute text of the definition files to a FieldType, and prints FieldTypes back
 * as debug text. Parsing first binary-searches a name table that is sorted at compile time. It
 * then tries the SerializePair and SerializeMap forms, whose two member names are trimmed and
 * hashed. Last come the class, struct and enum prefixes, which hash the whole text. The caller
 * chooses light_hash or orv_hash, and printing writes the tag name followed by the parameters that
 * tag uses.
 */
#include "classes/field_type.hpp"

#include "core/hash.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <array>

namespace qz {

namespace {

struct NamedType {
    std::string_view name;
    FieldType type;
};

// These short builders keep the table rows readable; both are constexpr, so the table and its
// sorted copy are built at compile time.
constexpr FieldType t(FieldTag tag) {
    return FieldType::of(tag);
}
constexpr FieldType bits(std::uint8_t n) {
    return FieldType::bit_int(n);
}

// The vocabulary of the Type attribute. Exact names win over the prefixes tried afterwards.
constexpr NamedType exact_names_unsorted[] = {
    {"bf4", t(FieldTag::Unknown)},
    {"bf8", t(FieldTag::Unknown)},
    {"buf4", t(FieldTag::Unknown)},
    {"buf8", t(FieldTag::Unknown)},
    {"bf16", t(FieldTag::Unknown)},
    {"buf16", t(FieldTag::Unknown)},
    {"class Euler", t(FieldTag::Unknown)},
    {"class Quaternion", t(FieldTag::Unknown)},
    {"u8", t(FieldTag::U8)},
    {"unsigned char", t(FieldTag::U8)},
    {"s8", t(FieldTag::I8)},
    {"char", t(FieldTag::I8)},
    {"u16", t(FieldTag::U16)},
    {"unsigned short", t(FieldTag::U16)},
    {"wchar_t", t(FieldTag::U16)},
    {"s16", t(FieldTag::I16)},
    {"short", t(FieldTag::I16)},
    {"u32", t(FieldTag::U32)},
    {"ul32", t(FieldTag::U32)},
    {"unsigned int", t(FieldTag::U32)},
    {"unsigned long", t(FieldTag::U32)},
    {"s32", t(FieldTag::I32)},
    {"int", t(FieldTag::I32)},
    {"sl32", t(FieldTag::I32)},
    {"long", t(FieldTag::I32)},
    {"u64", t(FieldTag::U64)},
    {"unsigned __int64", t(FieldTag::U64)},
    {"s64", t(FieldTag::I64)},
    {"__int64", t(FieldTag::I64)},
    {"f32", t(FieldTag::F32)},
    {"float", t(FieldTag::F32)},
    {"f64", t(FieldTag::F64)},
    {"double", t(FieldTag::F64)},
    {"bool", t(FieldTag::Bool)},
    {"std::string", t(FieldTag::String)},
    {"std::wstring", t(FieldTag::WString)},
    {"gid", t(FieldTag::Gid)},
    {"bi1", bits(1)},
    {"bi2", bits(2)},
    {"bi3", bits(3)},
    {"bi4", bits(4)},
    {"bi5", bits(5)},
    {"bi6", bits(6)},
    {"bi7", bits(7)},
    {"bui1", bits(1)},
    {"bui2", bits(2)},
    {"bui3", bits(3)},
    {"bui4", bits(4)},
    {"bui5", bits(5)},
    {"bui6", bits(6)},
    {"bui7", bits(7)},
    {"s24", bits(24)},
    {"u24", bits(24)},
    {"class Vector3D", t(FieldTag::Vector3D)},
    {"class Point<float>", t(FieldTag::PointFloat)},
    {"class Point<int>", t(FieldTag::PointInt)},
    {"class Point<unsigned int>", t(FieldTag::PointUInt)},
    {"class Rect<float>", t(FieldTag::RectFloat)},
    {"class Rect<int>", t(FieldTag::RectInt)},
    {"class Rect<unsigned int>", t(FieldTag::RectUInt)},
    {"class Matrix3x3", t(FieldTag::Matrix3x3)},
    {"class Size<int>", t(FieldTag::SizeInt)},
    {"class Size<float>", t(FieldTag::SizeFloat)},
    {"class Size<unsigned int>", t(FieldTag::SizeUInt)},
    {"class UUniqueID", t(FieldTag::UUniqueID)},
    {"class Color", t(FieldTag::Color)},
    {"TessikNameIndices", t(FieldTag::TessikNameIndices)},
};

// Sorted by name at compile time so that exact_type can binary-search it; the constexpr std::copy
// and std::sort need C++20.
constexpr auto exact_names = [] {
    std::array<NamedType, std::size(exact_names_unsorted)> sorted{};
    std::copy(std::begin(exact_names_unsorted), std::end(exact_names_unsorted), sorted.begin());
    std::sort(sorted.begin(), sorted.end(),
              [](const NamedType& a, const NamedType& b) { return a.name < b.name; });
    return sorted;
}();

// lower_bound returns the first row not below `text`, and only a row with exactly that name
// counts, so "u8 " or "U8" finds nothing.
std::optional<FieldType> exact_type(std::string_view text) {
    auto it = std::lower_bound(exact_names.begin(), exact_names.end(), text,
                               [](const NamedType& n, std::string_view s) { return n.name < s; });
    if (it != exact_names.end() && it->name == text) return it->type;
    return std::nullopt;
}

// True at both ends and at any byte that is not a UTF-8 continuation byte (10xxxxxx), so the bytes
// dropped around the members never split a multi-byte character.
bool is_char_boundary(std::string_view text, std::size_t i) {
    return i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// The two member hashes of "SerializePair<A, B>": the prefix and the byte after it, and the
// last byte, are dropped unchecked; what is left must split at "," into exactly two pieces.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
serialize_members(std::string_view text, std::size_t prefix, bool use_light_hash) {
    // Example: in "SerializePair<A, B>" (19 bytes, prefix 13), begin is 14 and end is 18. Inner is
    // then "A, B", which splits into "A" and " B" and is trimmed to "A" and "B" before hashing.
    const std::size_t begin = prefix + 1;
    // At least one byte must follow the skipped one, so end is never below begin.
    if (text.size() < begin + 1) return std::nullopt;
    const std::size_t end = text.size() - 1;
    if (!is_char_boundary(text, begin) || !is_char_boundary(text, end)) return std::nullopt;
    const std::string_view inner = text.substr(begin, end - begin);
    const std::size_t comma = inner.find(',');
    // No comma, or more than one, rejects the type, so a nested form such as "SerializePair<A,
    // SerializePair<B, C>>" is refused.
    if (comma == std::string_view::npos || inner.find(',', comma + 1) != std::string_view::npos)
        return std::nullopt;
    auto hash = [&](std::string_view piece) {
        piece = trim_unicode_space(piece);
        return use_light_hash ? light_hash(piece) : orv_hash(piece);
    };
    return std::pair{hash(inner.substr(0, comma)), hash(inner.substr(comma + 1))};
}

} // namespace

std::string_view field_tag_name(FieldTag tag) noexcept {
    static constexpr std::string_view names[field_tag_count] = {
        "Unknown",   "U8",       "I8",           "U16",           "I16",
        "U32",       "I32",      "U64",          "I64",           "F32",
        "F64",       "Bool",     "String",       "WString",       "Gid",
        "BitInt",    "Vector3D", "PointFloat",   "PointInt",      "PointUInt",
        "RectFloat", "RectInt",  "RectUInt",     "Matrix3x3",     "SizeInt",
        "SizeFloat", "SizeUInt", "UUniqueID",    "Color",         "Enum",
        "BitFlags",  "Class",    "SerializeMap", "SerializePair", "TessikNameIndices",
    };
    // A tag value past the table prints as Unknown.
    const auto i = static_cast<std::size_t>(tag);
    return i < field_tag_count ? names[i] : std::string_view("Unknown");
}

std::optional<FieldType> parse_field_type(std::string_view text, bool use_light_hash) {
    // Exact names are tried first, so "class Vector3D" becomes Vector3D and not a class reference
    // hashed from its text.
    if (auto exact = exact_type(text)) return exact;
    auto hash = [&](std::string_view s) { return use_light_hash ? light_hash(s) : orv_hash(s); };
    if (text.starts_with("SerializePair")) {
        auto members = serialize_members(text, 13, use_light_hash);
        if (!members) return std::nullopt;
        return FieldType::serialize_pair(members->first, members->second);
    }
    if (text.starts_with("SerializeMap")) {
        auto members = serialize_members(text, 12, use_light_hash);
        if (!members) return std::nullopt;
        return FieldType::serialize_map(members->first, members->second);
    }
    if (text.starts_with("class ") || text.starts_with("struct "))
        return FieldType::class_ref(hash(text));
    // Enums also hash the full text, "enum " included; any other text is no type.
    if (text.starts_with("enum ")) return FieldType::enumeration(hash(text));
    return std::nullopt;
}

// Unknown and the plain tags print only their name. BitInt adds its bit count, e.g. "bi3" prints
// as "BitInt(3)". The id-carrying tags add `first`, and the two Serialize tags add `second` as
// well.
void append_field_type(std::string& out, FieldType type) {
    out.append(field_tag_name(type.tag));
    switch (type.tag) {
    case FieldTag::BitInt:
        out.push_back('(');
        append_int(out, static_cast<unsigned>(type.bits));
        out.push_back(')');
        break;
    case FieldTag::Enum:
    case FieldTag::BitFlags:
    case FieldTag::Class:
        out.push_back('(');
        append_int(out, type.first);
        out.push_back(')');
        break;
    case FieldTag::SerializeMap:
    case FieldTag::SerializePair:
        out.push_back('(');
        append_int(out, type.first);
        out.append(", ");
        append_int(out, type.second);
        out.push_back(')');
        break;
    default:
        break;
    }
}

std::string fmt_field_type(FieldType type) {
    std::string out;
    append_field_type(out, type);
    return out;
}

} // namespace qz
