#pragma once

#include "core/bit_reader.hpp"
#include "core/io_error.hpp"
#include "core/limits.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"
#include "objects/object_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz {

// What a decoded record turned out to be.
enum class RecordKind : std::uint8_t { None, UnknownClass, Object };

namespace decoding {

inline bool is_ascii(std::string_view text) noexcept {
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

} // namespace decoding

// Decodes object records, and every object nested in them, by the classes of a definition
// set, handing what it finds to a Builder that makes values of its own kind:
//
//   using Value;    a field value, list item or finished object; default-constructible
//   using Object;   an object under construction; destroying an unfinished one drops it
//   Object begin(const ClassDef&);                   every field at its starting value
//   bool finish(Object&&, Value& out);
//   bool set(Object&, std::size_t field, Value&&);   a static field
//   bool append(Object&, std::size_t field, Value&&);
//   void reserve(Object&, std::size_t field, std::size_t items);
//   bool unknown_field(Object&, std::uint32_t hash, std::span<const std::uint8_t>);
//   template <ValueKind K> Value number(ObjectValue::Type<K>);   numbers, bools, value structs
//   Value text(ValueKind, std::string_view);    String (ASCII) or WString (UTF-8)
//   Value bytes(std::span<const std::uint8_t>);
//   Value enum_value(EnumInt, const EnumDef&);  Value bit_flags_value(EnumInt, const BitFlagsDef&);
//   Value unknown_class(std::span<const std::uint8_t>, std::uint32_t class_id);
//   Value null();   Value default_object(const ClassDef&);
//   bool ok(const Value&);    false when making the value failed
//   auto foreign_code();      held while a log record is written, which may run code of the
//                             embedding layer
//
// A Builder's failure ends the decoding at once, with no error of the decoder's own.
template <class Builder> class RecordDecoder {
  public:
    using Value = typename Builder::Value;

    // The first `muted` warnings are counted but not written: a second decoding of the same
    // data wrote them already.
    RecordDecoder(Builder& builder, const ClassDefs& defs, BitReader& reader, std::uint32_t flags,
                  bool& length_fixup, std::uint64_t muted = 0)
        : b_(builder), defs_(defs), r_(reader), compact_(flags & read_flags::compact_lengths),
          names_(flags & read_flags::enums_as_names), fixup_(length_fixup), muted_(muted) {}

    // The root object record. False on a decoding error (see error()) or a Builder failure.
    bool root(Value& out, RecordKind& kind) { return object(out, kind, 1); }

    // The decoding error that ended the decoding; none when the Builder failed.
    std::optional<IoError>& error() noexcept { return error_; }
    // How many warnings the decoding met, written or muted.
    std::uint64_t warnings() const noexcept { return warnings_; }

  private:
    bool fail(IoError error) {
        error_ = std::move(error);
        return false;
    }
    bool short_read() { return fail(IoError::eof()); }
    bool made(const Value& v) { return b_.ok(v); }
    // Counts a warning; true when it is to be written.
    bool speak() noexcept { return warnings_++ >= muted_; }

    template <class T> bool take(T& out) {
        auto v = r_.template read_as<T>();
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
    // `count` bytes into the scratch buffer, refused before anything is allocated when fewer
    // remain for a run of bytes.
    bool scratch_bytes(std::uint64_t count) {
        if (count > r_.run_bits_left() / 8) return short_read();
        scratch_.resize(static_cast<std::size_t>(count));
        r_.read_bytes(reinterpret_cast<std::uint8_t*>(scratch_.data()), scratch_.size());
        return true;
    }
    std::span<const std::uint8_t> scratch() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(scratch_.data()), scratch_.size()};
    }

    void warn_unknown_types(const ClassDef& class_def) {
        for (const FieldDef& field : class_def.fields)
            if (field.container == Container::Static && field.field_type.tag == FieldTag::Unknown &&
                speak()) {
                [[maybe_unused]] const auto resume = b_.foreign_code();
                QZ_LOG(log::Level::Warn, log::target::deserialize,
                       str_cat("Found a unknown field type with name: ",
                               debug_name(defs_, field.name)));
            }
    }
    void warn(std::string_view text) {
        if (!speak()) return;
        [[maybe_unused]] const auto resume = b_.foreign_code();
        QZ_LOG(log::Level::Warn, log::target::deserialize, text);
    }

    bool object(Value& out, RecordKind& kind, std::size_t depth) {
        std::uint32_t class_hash = 0;
        if (!take(class_hash)) return false;
        if (class_hash == 0) {
            kind = RecordKind::None;
            return true;
        }
        std::uint32_t length = 0;
        if (!take(length)) return false;
        // The length counts its own 32 bits.
        const std::uint64_t payload = length < 32 ? 0 : length - 32u;
        const std::uint64_t end = r_.tell() + payload;
        const ClassDef* class_def = defs_.class_by_id(class_hash);
        if (class_def == nullptr) {
            if (!scratch_bytes((payload + 7) / 8)) return false;
            kind = RecordKind::UnknownClass;
            out = b_.unknown_class(scratch(), class_hash);
            return made(out);
        }
        if (depth > max_object_depth)
            return fail(IoError::invalid_data(
                str_cat("objects are nested deeper than ", max_object_depth, " levels")));
        warn_unknown_types(*class_def);
        typename Builder::Object object = b_.begin(*class_def);
        while (r_.tell() < end) {
            // Without a zero tail, a record that starts past the data fails on its first read.
            const bool in_tail = r_.data_bits_left() == 0;
            const std::uint64_t start = r_.tell(), said = warnings_;
            if (!record(object, *class_def, depth)) return false;
            if (in_tail && warnings_ == said && !pass_alike_records(start, end)) return false;
        }
        kind = RecordKind::Object;
        return b_.finish(std::move(object), out);
    }

    // A record read wholly from the zero tail has size 0 and hash 0, and every record after it
    // up to `end` is the same bits read in the same state: when the one just read from `start`
    // said nothing, the others would only make again what it made. A small file promising
    // gigabytes of zeros would otherwise cost a record for every 64 bits of them.
    bool pass_alike_records(std::uint64_t start, std::uint64_t end) {
        const std::uint64_t at = r_.tell(), step = at - start;
        if (at >= end) return true;
        const std::uint64_t records = (end - at + step - 1) / step;
        return r_.skip(records * step) || short_read();
    }

    bool record(typename Builder::Object& object, const ClassDef& class_def, std::size_t depth) {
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
        const auto& fields = class_def.fields;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].field_id != hash)
            ++i;
        if (i == fields.size()) {
            if (!scratch_bytes((n + 7) / 8)) return false;
            if (!b_.unknown_field(object, hash, scratch())) return false;
        } else if (!field_items(object, i, fields[i], data_start, n, depth)) {
            return false;
        }
        if (n % 8 != 0) fixup_ = true;
        r_.align();
        return true;
    }

    bool skip_record(std::uint64_t data_start, std::uint64_t n) {
        r_.seek(data_start);
        return r_.skip(n) || short_read();
    }

    std::uint64_t least_item_bits(const FieldType& type) const noexcept {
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

    bool field_items(typename Builder::Object& object, std::size_t i, const FieldDef& field,
                     std::uint64_t data_start, std::uint64_t n, std::size_t depth) {
        std::uint64_t count = 1;
        if (field.container != Container::Static && !list_count(count)) return false;
        const FieldType& type = field.field_type;
        switch (type.tag) {
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
        case FieldTag::TessikNameIndices:
            return skip_record(data_start, n);
        case FieldTag::Unknown:
            // Items of these types take no bits of their own, so no count can be too large
            // for the data: one beyond every bit left belongs to no real file.
            if (count > r_.data_bits_left()) return short_read();
            for (std::uint64_t k = 0; k < count; ++k) {
                warn("Unknown type, skipping");
                if (!skip_record(data_start, n)) return false;
            }
            return true;
        case FieldTag::BitInt:
            if (count > 0 && type.bits > 64)
                return fail({ErrorKind::InvalidInput, "excessive bits for type read"});
            if (type.bits == 0 && count > r_.data_bits_left()) return short_read();
            break;
        default:
            break;
        }
        Value value;
        if (field.container == Container::Static)
            return item(field, value, depth) && b_.set(object, i, std::move(value));
        // Room for no more items than the data left can hold. Past the data lies only the
        // zero tail of a payload that promised more than its stream gave: no list may reach
        // into it, or a few bytes of file could ask for billions of items.
        const std::uint64_t most_items = r_.data_bits_left() / least_item_bits(type);
        if (count > most_items && r_.has_zero_tail()) return short_read();
        b_.reserve(object, i, static_cast<std::size_t>(std::min(count, most_items)));
        for (std::uint64_t k = 0; k < count; ++k)
            if (!item(field, value, depth) || !b_.append(object, i, std::move(value))) return false;
        return true;
    }

    template <ValueKind K> bool number(Value& out) {
        ObjectValue::Type<K> v{};
        if (!take(v)) return false;
        out = b_.template number<K>(v);
        return made(out);
    }
    template <ValueKind K, class T, class... M>
    bool value_struct(Value& out, T v, M T::*... members) {
        if (!take_all((v.*members)...)) return false;
        out = b_.template number<K>(v);
        return made(out);
    }

    bool item(const FieldDef& field, Value& out, std::size_t depth) {
        using V = ValueKind;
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
            out = b_.template number<V::Bool>(bit != 0);
            return made(out);
        }
        case FieldTag::BitInt: {
            // No sign extension, also for the signed type names.
            std::uint64_t v = 0;
            if (type.bits > 0 && !bits(type.bits, v)) return false;
            out = b_.template number<V::U64>(v);
            return made(out);
        }
        case FieldTag::String:
            return string_item(out);
        case FieldTag::WString:
            return wide_string_item(out);
        case FieldTag::Vector3D:
            return value_struct<V::Vector3D>(out, Vector3D{}, &Vector3D::x, &Vector3D::y,
                                             &Vector3D::z);
        case FieldTag::PointFloat:
            return value_struct<V::PointFloat>(out, PointFloat{}, &PointFloat::x, &PointFloat::y);
        case FieldTag::PointInt:
            return value_struct<V::PointInt>(out, PointInt{}, &PointInt::x, &PointInt::y);
        case FieldTag::PointUInt:
            return value_struct<V::PointUInt>(out, PointUInt{}, &PointUInt::x, &PointUInt::y);
        case FieldTag::RectFloat:
            return value_struct<V::RectFloat>(out, RectFloat{}, &RectFloat::left, &RectFloat::top,
                                              &RectFloat::right, &RectFloat::bottom);
        case FieldTag::RectInt:
            return value_struct<V::RectInt>(out, RectInt{}, &RectInt::left, &RectInt::top,
                                            &RectInt::right, &RectInt::bottom);
        case FieldTag::RectUInt:
            return value_struct<V::RectUInt>(out, RectUInt{}, &RectUInt::left, &RectUInt::top,
                                             &RectUInt::right, &RectUInt::bottom);
        case FieldTag::Matrix3x3:
            return value_struct<V::Matrix3x3>(
                out, Matrix3x3{}, &Matrix3x3::x1, &Matrix3x3::y1, &Matrix3x3::z1, &Matrix3x3::x2,
                &Matrix3x3::y2, &Matrix3x3::z2, &Matrix3x3::x3, &Matrix3x3::y3, &Matrix3x3::z3);
        case FieldTag::SizeInt:
            return value_struct<V::SizeInt>(out, SizeInt{}, &SizeInt::x, &SizeInt::y);
        case FieldTag::SizeFloat:
            return value_struct<V::SizeFloat>(out, SizeFloat{}, &SizeFloat::x, &SizeFloat::y);
        case FieldTag::SizeUInt:
            return value_struct<V::SizeUInt>(out, SizeUInt{}, &SizeUInt::x, &SizeUInt::y);
        case FieldTag::UUniqueID: {
            UUniqueID v;
            if (!r_.read_bytes(v.inner.data(), v.inner.size())) return short_read();
            out = b_.template number<V::UUniqueID>(v);
            return made(out);
        }
        case FieldTag::Color:
            return value_struct<V::Color>(out, Color{}, &Color::r, &Color::g, &Color::b, &Color::a);
        case FieldTag::Enum:
            return enumerated(defs_.enum_by_id(type.first), out);
        case FieldTag::BitFlags:
            return enumerated(defs_.bit_flags_by_index(type.first), out);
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

    bool string_item(Value& out) {
        std::uint64_t length = 0;
        if (!string_length(length) || !scratch_bytes(length)) return false;
        out = decoding::is_ascii(scratch_) ? b_.text(ValueKind::String, scratch_)
                                           : b_.bytes(scratch());
        return made(out);
    }

    bool wide_string_item(Value& out) {
        std::uint64_t units = 0;
        if (!string_length(units)) return false;
        if (units > r_.run_bits_left() / 16) return short_read();
        if (!scratch_bytes(units * 2)) return false;
        text_.clear();
        if (!append_utf16le(text_, scratch()))
            return fail(IoError::invalid_data("Failed to convert string from bytes"));
        out = b_.text(ValueKind::WString, text_);
        return made(out);
    }

    // An option name: a length-prefixed text that must be UTF-8.
    bool name() {
        std::uint64_t length = 0;
        if (!string_length(length) || !scratch_bytes(length)) return false;
        if (auto bad = check_utf8(scratch_)) return fail(IoError::invalid_data(bad->text()));
        return true;
    }

    Value found(EnumInt value, const EnumDef& def) { return b_.enum_value(value, def); }
    Value found(EnumInt value, const BitFlagsDef& def) { return b_.bit_flags_value(value, def); }

    template <class Def> bool enumerated(const Def* def, Value& out) {
        if (!names_) {
            std::uint32_t stored = 0;
            if (!take(stored)) return false;
            out = def == nullptr
                      ? b_.template number<ValueKind::I32>(static_cast<std::int32_t>(stored))
                      : found(EnumInt::from_bits(def->inner_type.kind(), stored), *def);
            return made(out);
        }
        if (!name()) return false;
        // A name that is nowhere in the definitions is no option of any enum; one that is
        // there but not among this definition's options is worth a warning.
        if (def != nullptr) {
            if (auto ref = defs_.strings().find(scratch_)) {
                if (auto value = decoding::find_option(def->options, *ref)) {
                    out = found(*value, *def);
                    return made(out);
                }
                warn("Failed to find enum value");
            }
        }
        out = b_.text(ValueKind::String, scratch_);
        return made(out);
    }

    bool class_item(const FieldDef& field, Value& out, std::size_t depth) {
        RecordKind kind = RecordKind::None;
        if (!object(out, kind, depth + 1)) return false;
        if (kind != RecordKind::None) return true;
        if (field.storage != Storage::Plain) {
            out = b_.null();
        } else if (const ClassDef* declared = defs_.class_by_id(field.field_type.first)) {
            warn_unknown_types(*declared);
            out = b_.default_object(*declared);
        } else {
            warn("Found a class field with a unknown class id? I presumed this to be impossible.");
            out = b_.unknown_class({}, field.field_type.first);
        }
        return made(out);
    }

    Builder& b_;
    const ClassDefs& defs_;
    BitReader& r_;
    const bool compact_;
    const bool names_;
    bool& fixup_;
    const std::uint64_t muted_;
    std::uint64_t warnings_ = 0;
    std::optional<IoError> error_;
    std::string scratch_;
    std::string text_;
};

} // namespace qz
