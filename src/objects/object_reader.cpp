#include "objects/object_reader.hpp"

#include "core/limits.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"
#include "objects/default_values.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

namespace {

using V = ValueKind;

constexpr std::string_view unresolved_name = "Failed to find enum value";

bool is_ascii(std::string_view text) noexcept {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// The first option named `name` whose value is a number; options that refer to another
// option never match.
template <class Options>
std::optional<EnumInt> find_option(const Options& options, StringPtr name) noexcept {
    for (const EnumOption& option : options)
        if (option.name == name)
            if (const auto* value = std::get_if<EnumInt>(&option.value)) return *value;
    return std::nullopt;
}

class Decoder {
  public:
    Decoder(const ClassDefs& defs, BitReader& reader, std::uint32_t flags, bool& length_fixup)
        : defs_(defs), r_(reader), compact_(flags & read_flags::compact_lengths),
          names_(flags & read_flags::enums_as_names), fixup_(length_fixup) {}

    bool object(ReadResult& out, std::size_t depth);
    IoError error() && { return std::move(*error_); }

  private:
    bool fail(IoError error) {
        error_ = std::move(error);
        return false;
    }
    bool short_read() { return fail(IoError::eof()); }

    template <class T> bool take(T& out) {
        auto v = r_.read_as<T>();
        if (!v) return short_read();
        out = *v;
        return true;
    }
    template <class... T> bool take_all(T&... out) { return (take(out) && ...); }
    bool bits(unsigned width, std::uint64_t& out) {
        auto v = r_.read(width);
        if (!v) return short_read();
        out = *v;
        return true;
    }
    // One flag bit, then 7 bits (flag 0) or 31 bits (flag 1).
    bool compact(std::uint64_t& out) {
        std::uint64_t wide = 0;
        return bits(1, wide) && bits(wide != 0 ? 31 : 7, out);
    }
    bool string_length(std::uint64_t& out) { return compact_ ? compact(out) : bits(16, out); }
    bool list_count(std::uint64_t& out) { return compact_ ? compact(out) : bits(32, out); }
    // `count` bytes into `out`, refused before anything is allocated when fewer remain.
    template <class Bytes> bool bytes(std::uint64_t count, Bytes& out) {
        if (count > r_.bits_left() / 8) return short_read();
        out.resize(static_cast<std::size_t>(count));
        r_.read_bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
        return true;
    }
    // A length-prefixed text that must be UTF-8: an enum or bit-flags option name.
    bool name(std::string& out);

    bool record(DynamicObject& object, std::size_t depth);
    bool skip_record(std::uint64_t data_start, std::uint64_t n);
    bool field_items(const FieldDef& field, ObjectValue& slot, std::uint64_t data_start,
                     std::uint64_t n, std::size_t depth);
    std::uint64_t least_item_bits(const FieldType& type) const noexcept;
    bool item(const FieldDef& field, ObjectValue& out, std::size_t depth);
    bool string_item(ObjectValue& out);
    bool wide_string_item(ObjectValue& out);
    template <ValueKind K> bool number(ObjectValue& out) {
        ObjectValue::Type<K> v{};
        if (!take(v)) return false;
        out = ObjectValue::make<K>(v);
        return true;
    }
    template <ValueKind K, class Def> bool enumerated_item(const Def* def, ObjectValue& out);
    bool class_item(const FieldDef& field, ObjectValue& out, std::size_t depth);

    const ClassDefs& defs_;
    BitReader& r_;
    const bool compact_;
    const bool names_;
    bool& fixup_;
    std::optional<IoError> error_;
    std::string wide_units_;
};

bool Decoder::object(ReadResult& out, std::size_t depth) {
    std::uint32_t class_hash = 0;
    if (!take(class_hash)) return false;
    if (class_hash == 0) {
        out = std::monostate{};
        return true;
    }
    std::uint32_t length = 0;
    if (!take(length)) return false;
    // The length counts its own 32 bits.
    const std::uint64_t payload = length < 32 ? 0 : length - 32u;
    const std::uint64_t end = r_.tell() + payload;
    const ClassDef* class_def = defs_.class_by_id(class_hash);
    if (class_def == nullptr) {
        UnknownClass unknown{{}, class_hash};
        if (!bytes((payload + 7) / 8, unknown.data)) return false;
        out = std::move(unknown);
        return true;
    }
    if (depth > max_object_depth)
        return fail(IoError::invalid_data(
            str_cat("objects are nested deeper than ", max_object_depth, " levels")));
    std::unique_ptr<DynamicObject> object = build_default_values(*class_def, defs_);
    while (r_.tell() < end)
        if (!record(*object, depth)) return false;
    out = std::move(object);
    return true;
}

bool Decoder::record(DynamicObject& object, std::size_t depth) {
    std::uint32_t size = 0, hash = 0;
    if (!take(size)) return false;
    // The size counts its own 32 bits and the hash.
    std::uint64_t n = size < 64 ? 0 : size - 64u;
    // After a record of a size that is not a whole number of bytes, the next such record
    // claims one byte more than it holds.
    if (n % 8 != 0 && n >= 9 && fixup_) {
        fixup_ = false;
        n -= 8;
    }
    if (!take(hash)) return false;
    const std::uint64_t data_start = r_.tell();
    const auto& fields = object.class_def->fields;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].field_id != hash)
        ++i;
    if (i == fields.size()) {
        UnknownField unknown{hash, {}};
        if (!bytes((n + 7) / 8, unknown.data)) return false;
        object.unknown_fields.push_back(std::move(unknown));
    } else if (!field_items(fields[i], object.values[i], data_start, n, depth)) {
        return false;
    }
    if (n % 8 != 0) fixup_ = true;
    r_.align();
    return true;
}

bool Decoder::skip_record(std::uint64_t data_start, std::uint64_t n) {
    r_.seek(data_start);
    return r_.skip(n) || short_read();
}

std::uint64_t Decoder::least_item_bits(const FieldType& type) const noexcept {
    const std::uint64_t name_bits = compact_ ? 8 : 16;
    switch (type.tag) {
    case FieldTag::Bool:
        return 1;
    case FieldTag::U8:
    case FieldTag::I8:
        return 8;
    case FieldTag::U16:
    case FieldTag::I16:
        return 16;
    case FieldTag::String:
    case FieldTag::WString:
        return name_bits;
    case FieldTag::Enum:
    case FieldTag::BitFlags:
        return names_ ? name_bits : 32;
    case FieldTag::BitInt:
        return std::max<std::uint64_t>(type.bits, 1);
    case FieldTag::U64:
    case FieldTag::I64:
    case FieldTag::F64:
    case FieldTag::Gid:
    case FieldTag::PointFloat:
    case FieldTag::PointInt:
    case FieldTag::PointUInt:
    case FieldTag::SizeInt:
    case FieldTag::SizeFloat:
    case FieldTag::SizeUInt:
        return 64;
    case FieldTag::Vector3D:
        return 96;
    case FieldTag::RectFloat:
    case FieldTag::RectInt:
    case FieldTag::RectUInt:
    case FieldTag::UUniqueID:
        return 128;
    case FieldTag::Matrix3x3:
        return 288;
    default: // 32-bit numbers, Color, and a nested record's class hash
        return 32;
    }
}

bool Decoder::field_items(const FieldDef& field, ObjectValue& slot, std::uint64_t data_start,
                          std::uint64_t n, std::size_t depth) {
    std::uint64_t count = 1;
    if (field.container != Container::Static && !list_count(count)) return false;
    const FieldType& type = field.field_type;
    switch (type.tag) {
    case FieldTag::SerializeMap:
    case FieldTag::SerializePair:
    case FieldTag::TessikNameIndices:
        return skip_record(data_start, n);
    case FieldTag::Unknown:
        // Items of these types take no bits of their own, so no count can be too large for
        // the data: one beyond every bit left belongs to no real file.
        if (count > r_.bits_left()) return short_read();
        for (std::uint64_t k = 0; k < count; ++k) {
            QZ_LOG(log::Level::Warn, log::target::deserialize, "Unknown type, skipping");
            if (!skip_record(data_start, n)) return false;
        }
        return true;
    case FieldTag::BitInt:
        if (count > 0 && type.bits > 64)
            return fail({ErrorKind::InvalidInput, "excessive bits for type read"});
        if (type.bits == 0 && count > r_.bits_left()) return short_read();
        break;
    default:
        break;
    }
    if (field.container == Container::Static) return item(field, slot, depth);
    auto& list = *slot.get<V::List>();
    // Room for no more items than the data left can hold; the list still grows
    // geometrically when records add to it one after another.
    const std::uint64_t fits = std::min(count, r_.bits_left() / least_item_bits(type));
    if (list.capacity() - list.size() < fits)
        list.reserve(std::max<std::size_t>(list.size() + fits, list.capacity() * 2));
    for (std::uint64_t k = 0; k < count; ++k)
        if (!item(field, list.emplace_back(), depth)) return false;
    return true;
}

bool Decoder::item(const FieldDef& field, ObjectValue& out, std::size_t depth) {
    const FieldType& type = field.field_type;
    switch (type.tag) {
    case FieldTag::U8:
        return number<V::U8>(out);
    case FieldTag::I8:
        return number<V::I8>(out);
    case FieldTag::U16:
        return number<V::U16>(out);
    case FieldTag::I16:
        return number<V::I16>(out);
    case FieldTag::U32:
        return number<V::U32>(out);
    case FieldTag::I32:
        return number<V::I32>(out);
    case FieldTag::U64:
    case FieldTag::Gid:
        return number<V::U64>(out);
    case FieldTag::I64:
        return number<V::I64>(out);
    case FieldTag::F32:
        return number<V::F32>(out);
    case FieldTag::F64:
        return number<V::F64>(out);
    case FieldTag::Bool: {
        std::uint64_t bit = 0;
        if (!bits(1, bit)) return false;
        out = ObjectValue::make<V::Bool>(bit != 0);
        return true;
    }
    case FieldTag::BitInt: {
        // No sign extension, also for the signed type names.
        std::uint64_t v = 0;
        if (type.bits > 0 && !bits(type.bits, v)) return false;
        out = ObjectValue::make<V::U64>(v);
        return true;
    }
    case FieldTag::String:
        return string_item(out);
    case FieldTag::WString:
        return wide_string_item(out);
    case FieldTag::Vector3D: {
        Vector3D v;
        if (!take_all(v.x, v.y, v.z)) return false;
        out = ObjectValue::make<V::Vector3D>(v);
        return true;
    }
    case FieldTag::PointFloat: {
        PointFloat v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::PointFloat>(v);
        return true;
    }
    case FieldTag::PointInt: {
        PointInt v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::PointInt>(v);
        return true;
    }
    case FieldTag::PointUInt: {
        PointUInt v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::PointUInt>(v);
        return true;
    }
    case FieldTag::RectFloat: {
        RectFloat v;
        if (!take_all(v.left, v.top, v.right, v.bottom)) return false;
        out = ObjectValue::make<V::RectFloat>(v);
        return true;
    }
    case FieldTag::RectInt: {
        RectInt v;
        if (!take_all(v.left, v.top, v.right, v.bottom)) return false;
        out = ObjectValue::make<V::RectInt>(v);
        return true;
    }
    case FieldTag::RectUInt: {
        RectUInt v;
        if (!take_all(v.left, v.top, v.right, v.bottom)) return false;
        out = ObjectValue::make<V::RectUInt>(v);
        return true;
    }
    case FieldTag::Matrix3x3: {
        Matrix3x3 v;
        if (!take_all(v.x1, v.y1, v.z1, v.x2, v.y2, v.z2, v.x3, v.y3, v.z3)) return false;
        out = ObjectValue::make<V::Matrix3x3>(v);
        return true;
    }
    case FieldTag::SizeInt: {
        SizeInt v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::SizeInt>(v);
        return true;
    }
    case FieldTag::SizeFloat: {
        SizeFloat v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::SizeFloat>(v);
        return true;
    }
    case FieldTag::SizeUInt: {
        SizeUInt v;
        if (!take_all(v.x, v.y)) return false;
        out = ObjectValue::make<V::SizeUInt>(v);
        return true;
    }
    case FieldTag::UUniqueID: {
        UUniqueID v;
        if (!r_.read_bytes(v.inner.data(), v.inner.size())) return short_read();
        out = ObjectValue::make<V::UUniqueID>(v);
        return true;
    }
    case FieldTag::Color: {
        Color v;
        if (!take_all(v.r, v.g, v.b, v.a)) return false;
        out = ObjectValue::make<V::Color>(v);
        return true;
    }
    case FieldTag::Enum:
        return enumerated_item<V::Enum>(defs_.enum_by_id(type.first), out);
    case FieldTag::BitFlags:
        return enumerated_item<V::BitFlags>(defs_.bit_flags_by_index(type.first), out);
    case FieldTag::Class:
        return class_item(field, out, depth);
    case FieldTag::Unknown:
    case FieldTag::SerializeMap:
    case FieldTag::SerializePair:
    case FieldTag::TessikNameIndices:
        break; // handled per record
    }
    return true;
}

bool Decoder::string_item(ObjectValue& out) {
    std::uint64_t length = 0;
    std::string text;
    if (!string_length(length) || !bytes(length, text)) return false;
    if (is_ascii(text))
        out = ObjectValue::make<V::String>(std::move(text));
    else
        out = ObjectValue::make<V::Bytes>(text.begin(), text.end());
    return true;
}

bool Decoder::wide_string_item(ObjectValue& out) {
    std::uint64_t units = 0;
    if (!string_length(units)) return false;
    if (units > r_.bits_left() / 16) return short_read();
    if (!bytes(units * 2, wide_units_)) return false;
    std::string text;
    const auto* data = reinterpret_cast<const std::uint8_t*>(wide_units_.data());
    if (!append_utf16le(text, {data, wide_units_.size()}))
        return fail(IoError::invalid_data("Failed to convert string from bytes"));
    out = ObjectValue::make<V::WString>(std::move(text));
    return true;
}

bool Decoder::name(std::string& out) {
    std::uint64_t length = 0;
    if (!string_length(length) || !bytes(length, out)) return false;
    if (auto bad = check_utf8(out)) return fail(IoError::invalid_data(bad->text()));
    return true;
}

template <ValueKind K, class Def> bool Decoder::enumerated_item(const Def* def, ObjectValue& out) {
    auto found = [&](EnumInt value) {
        out = ObjectValue::make<K>(ObjectValue::Type<K>{value, def});
    };
    if (!names_) {
        std::uint32_t stored = 0;
        if (!take(stored)) return false;
        if (def == nullptr)
            out = ObjectValue::make<V::I32>(static_cast<std::int32_t>(stored));
        else
            found(EnumInt::from_bits(def->inner_type.kind(), stored));
        return true;
    }
    std::string text;
    if (!name(text)) return false;
    if (def != nullptr) {
        // A name that is nowhere in the definitions is no option of any enum; one that is
        // there but not among this definition's options is worth a warning.
        if (auto ref = defs_.strings().find(text)) {
            if (auto value = find_option(def->options, *ref)) {
                found(*value);
                return true;
            }
            QZ_LOG(log::Level::Warn, log::target::deserialize, unresolved_name);
        }
    }
    out = ObjectValue::make<V::String>(std::move(text));
    return true;
}

bool Decoder::class_item(const FieldDef& field, ObjectValue& out, std::size_t depth) {
    ReadResult nested;
    if (!object(nested, depth + 1)) return false;
    if (auto* object = std::get_if<std::unique_ptr<DynamicObject>>(&nested)) {
        out = ObjectValue::make<V::Object>(std::move(*object));
    } else if (auto* unknown = std::get_if<UnknownClass>(&nested)) {
        out = ObjectValue::make<V::UnknownClass>(std::move(*unknown));
    } else if (field.storage != Storage::Plain) {
        out = ObjectValue();
    } else if (const ClassDef* declared = defs_.class_by_id(field.field_type.first)) {
        out = ObjectValue::make<V::Object>(build_default_values(*declared, defs_));
    } else {
        QZ_LOG(log::Level::Warn, log::target::deserialize,
               "Found a class field with a unknown class id? I presumed this to be impossible.");
        out = ObjectValue::make<V::UnknownClass>(UnknownClass{{}, field.field_type.first});
    }
    return true;
}

} // namespace

Result<ReadResult> read_object(const ClassDefs& defs, BitReader& reader, std::uint32_t flags,
                               bool& length_fixup) {
    Decoder decoder(defs, reader, flags, length_fixup);
    ReadResult result;
    if (!decoder.object(result, 1)) return std::move(decoder).error();
    return result;
}

} // namespace qz
