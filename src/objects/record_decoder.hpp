#pragma once

#include "core/bit_reader.hpp"
#include "core/io_error.hpp"
#include "core/limits.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"
#include "objects/decode_log.hpp"
#include "objects/field_traits.hpp"
#include "objects/object_builder.hpp"
#include "objects/object_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// Makes nothing. A list whose count the data left cannot hold can only fail; walking its
// items with this builder finds where and how (a short read, or an item that fails before
// the data runs out) and writes the same log records on the way, without holding the items.
template <class Outer> class ItemWalk {
  public:
    struct Value {};
    struct Object {};

    explicit ItemWalk(Outer& outer) noexcept : outer_(outer) {}

    Object begin(const ClassDef&) noexcept { return {}; }
    Value finish(Object&&) noexcept { return {}; }
    void set(Object&, std::size_t, Value&&) noexcept {}
    void append(Object&, std::size_t, Value&&) noexcept {}
    void reserve(Object&, std::size_t, std::size_t) noexcept {}
    void unknown_field(Object&, std::uint32_t, std::span<const std::uint8_t>) noexcept {}
    template <ValueKind K> Value number(const ObjectValue::Type<K>&) noexcept { return {}; }
    Value text(ValueKind, std::string_view) noexcept { return {}; }
    Value bytes(std::span<const std::uint8_t>) noexcept { return {}; }
    Value option_value(EnumInt, const EnumDef&) noexcept { return {}; }
    Value option_value(EnumInt, const BitFlagsDef&) noexcept { return {}; }
    Value unknown_class(std::span<const std::uint8_t>, std::uint32_t) noexcept { return {}; }
    Value null() noexcept { return {}; }
    Value default_object(const ClassDef&) noexcept { return {}; }
    // Log records are written under the same conditions as the real builder's.
    auto foreign_code() { return outer_.foreign_code(); }

  private:
    Outer& outer_;
};

// Where a field record lies: its data (the count included) and how many bits the object it is
// in holds of its own.
struct RecordSpan {
    std::uint64_t data_start;
    std::uint64_t data_bits;
    std::uint64_t object_bits;
};

template <class B> inline constexpr bool is_item_walk = false;
template <class Outer> inline constexpr bool is_item_walk<ItemWalk<Outer>> = true;

} // namespace decoding

// Decodes object records, and every object nested in them, by the classes of a definition
// set, handing what it finds to a builder. A decoding ends early, with IoError::stopped(), when
// its call must end: asked after each log record and, through `poll`, at every record and item.
template <ObjectBuilder Builder> class RecordDecoder {
  public:
    using Value = typename Builder::Value;

    RecordDecoder(Builder& builder, const ClassDefs& defs, BitReader& reader, std::uint32_t flags,
                  bool& length_fixup, StopPoll& poll) noexcept
        : b_(builder), defs_(defs), r_(reader), poll_(poll), flags_(flags),
          compact_(flags & read_flags::compact_lengths), names_(flags & read_flags::enums_as_names),
          fixup_(length_fixup) {}

    // The root object record. False on a decoding error, which error() then holds.
    bool root(Value& out, RecordKind& kind) {
        try {
            return object(out, kind, 1);
        } catch (const CallStopped&) {
            return fail(IoError::stopped());
        }
    }
    IoError& error() noexcept { return *error_; }

  private:
    template <ObjectBuilder> friend class RecordDecoder;
    using Object = typename Builder::Object;
    using RecordSpan = decoding::RecordSpan;

    bool fail(IoError error) {
        error_ = std::move(error);
        return false;
    }
    bool short_read() { return fail(IoError::eof()); }
    // True when the call must end, with the decoding failed so.
    bool stopping(std::uint64_t work = 1) { return poll_.stop(work) && !fail(IoError::stopped()); }

    template <class T> QZ_BIT_READ_INLINE bool read_number(T& out) {
        auto v = r_.template read_as<T>();
        if (!v) return short_read();
        out = *v;
        return true;
    }
    QZ_BIT_READ_INLINE bool read_bits(unsigned width, std::uint64_t& out) {
        auto v = r_.read(width);
        if (!v) return short_read();
        out = *v;
        return true;
    }
    // One flag bit, then 7 bits (flag 0) or 31 bits (flag 1).
    bool read_compact_number(std::uint64_t& out) {
        std::uint64_t wide = 0;
        return read_bits(1, wide) && read_bits(wide != 0 ? 31 : 7, out);
    }
    bool read_length_prefix(std::uint64_t& out) {
        return compact_ ? read_compact_number(out) : read_bits(16, out);
    }
    bool read_list_count(std::uint64_t& out) {
        return compact_ ? read_compact_number(out) : read_bits(32, out);
    }
    // `count` bytes into the scratch buffer, refused before anything is allocated when fewer
    // remain for a run of bytes.
    bool read_scratch_bytes(std::uint64_t count) {
        if (count > r_.run_bits_left() / 8) return short_read();
        scratch_.resize(static_cast<std::size_t>(count));
        r_.read_bytes(reinterpret_cast<std::uint8_t*>(scratch_.data()), scratch_.size());
        return true;
    }
    std::span<const std::uint8_t> scratch() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(scratch_.data()), scratch_.size()};
    }

    // Writes a warning through `write`; false, with the decoding failed, when writing it ended
    // the call (a log handler that raised an exception that is not an Exception).
    template <class Write> bool warn(Write&& write) {
        ++warnings_;
        {
            [[maybe_unused]] const auto resume = b_.foreign_code();
            write();
        }
        return !stop_requested() || fail(IoError::stopped());
    }
    bool warn_unknown_types(const ClassDef& class_def) {
        // Objects of one class mostly follow one another, and few classes have such fields.
        if (&class_def == quiet_class_) return true;
        bool quiet = true;
        for (const FieldDef& field : class_def.fields) {
            if (field.container != Container::Static || field.field_type.tag != FieldTag::Unknown)
                continue;
            quiet = false;
            if (!warn([&] { decode_log::unknown_field_type(defs_, field.name); })) return false;
        }
        if (quiet) quiet_class_ = &class_def;
        return true;
    }

    bool object(Value& out, RecordKind& kind, std::size_t depth) {
        std::uint32_t class_hash = 0;
        if (!read_number(class_hash)) return false;
        if (class_hash == 0) {
            kind = RecordKind::None;
            return true;
        }
        std::uint32_t length = 0;
        if (!read_number(length)) return false;
        // The length counts its own 32 bits.
        const std::uint64_t payload = length < 32 ? 0 : length - 32u;
        const std::uint64_t end = r_.tell() + payload;
        const ClassDef* class_def = defs_.class_by_id(class_hash);
        if (class_def == nullptr) {
            if (!read_scratch_bytes((payload + 7) / 8)) return false;
            kind = RecordKind::UnknownClass;
            out = b_.unknown_class(scratch(), class_hash);
            return true;
        }
        if (depth > max_object_depth) return fail(IoError::invalid_data(nested_too_deep_text()));
        if (!warn_unknown_types(*class_def)) return false;
        // What the data holds of the object, and nothing of what follows it.
        const std::uint64_t own_bits = std::min(payload, r_.data_bits_left());
        Object object = b_.begin(*class_def);
        while (r_.tell() < end) {
            if (stopping()) return false;
            // Without a zero tail, a record that starts past the data fails on its first read.
            const bool in_tail = r_.data_bits_left() == 0;
            const std::uint64_t start = r_.tell(), warned = warnings_;
            if (!record(object, *class_def, own_bits, depth)) return false;
            if (in_tail && warnings_ == warned && !pass_alike_records(start, end)) return false;
        }
        kind = RecordKind::Object;
        out = b_.finish(std::move(object));
        return true;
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

    bool record(Object& object, const ClassDef& class_def, std::uint64_t object_bits,
                std::size_t depth) {
        std::uint32_t size = 0, hash = 0;
        if (!read_number(size)) return false;
        // The size counts its own 32 bits and the hash.
        std::uint64_t n = size < 64 ? 0 : size - 64u;
        // After a record of a size that is not a whole number of bytes, the next such record
        // claims one byte more than it holds.
        if (n % 8 != 0 && n >= 9 && fixup_) {
            fixup_ = false;
            n -= 8;
        }
        if (!read_number(hash)) return false;
        const RecordSpan span{r_.tell(), n, object_bits};
        const auto& fields = class_def.fields;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].field_id != hash)
            ++i;
        if (i == fields.size()) {
            if (!read_scratch_bytes((n + 7) / 8)) return false;
            b_.unknown_field(object, hash, scratch());
        } else if (!field_items(object, i, fields[i], span, depth)) {
            return false;
        }
        if (n % 8 != 0) fixup_ = true;
        r_.align();
        return true;
    }

    // Back to the record's data, and past all of it.
    bool skip_record(const RecordSpan& span) {
        return (r_.seek(span.data_start) && r_.skip(span.data_bits)) || short_read();
    }

    bool field_items(Object& object, std::size_t i, const FieldDef& field, const RecordSpan& span,
                     std::size_t depth) {
        const bool list = field.container != Container::Static;
        std::uint64_t count = 1;
        if (list && !read_list_count(count)) return false;
        return visit_field_tag(field.field_type.tag, [&](auto row) {
            using Row = decltype(row);
            if constexpr (Row::category == FieldCategory::Skipped) {
                // Once for the whole record, whatever its count.
                return skip_record(span);
            } else if constexpr (Row::category == FieldCategory::Unknown) {
                return unknown_items(span, count, list);
            } else {
                if constexpr (Row::tag == FieldTag::BitInt)
                    if (count > 0 && field.field_type.bits > 64)
                        return fail({ErrorKind::InvalidInput, "excessive bits for type read"});
                if (list) return list_items<Row>(object, i, field, span, count, depth);
                Value value;
                if (!item<Row>(field, value, depth)) return false;
                b_.set(object, i, std::move(value));
                return true;
            }
        });
    }

    // Items that hold no value: each warns, moves back to the record's data and passes over
    // it, so every one of them ends where the first one does.
    bool unknown_items(const RecordSpan& span, std::uint64_t count, bool list) {
        if (count == 0) return true;
        if (list && count > span.object_bits) return too_many_empty_items();
        const bool passed = r_.seek(span.data_start) && r_.skip(span.data_bits);
        if (!warn([&] { decode_log::unknown_type_items(passed ? count : 1); })) return false;
        return passed || short_read();
    }

    // Items of no bits of their own could be had in any number from nothing; more than one for
    // each bit of the object is no file.
    bool too_many_empty_items() { return short_read(); }

    // Whether an item of this type can end a read other than by running out of data, or write
    // a log record on the way.
    template <class Row> bool item_can_fail_early() const noexcept {
        constexpr FieldCategory category = Row::category;
        if constexpr (category == FieldCategory::Option) return names_;
        return category == FieldCategory::WString || category == FieldCategory::Object;
    }

    template <class Row>
    bool list_items(Object& object, std::size_t i, const FieldDef& field, const RecordSpan& span,
                    std::uint64_t count, std::size_t depth) {
        const std::uint64_t least_bits = least_item_bits(field.field_type, flags_);
        std::uint64_t room = count;
        if (least_bits == 0) {
            if (count > span.object_bits) return too_many_empty_items();
        } else if (count > (room = r_.data_bits_left() / least_bits)) {
            // Past the data lies only the zero tail of a payload that promised more than its
            // stream gave: no list may reach into it, or a few bytes of file could ask for
            // billions of items.
            if (r_.has_zero_tail()) return short_read();
            // Without a tail the read can only fail. Unless an item can fail earlier, it fails
            // where the data ends; else walking the items finds where, making nothing.
            if (!item_can_fail_early<Row>()) return short_read();
            if constexpr (!decoding::is_item_walk<Builder>)
                return walk_items<Row>(field, span, count, depth);
        }
        b_.reserve(object, i, static_cast<std::size_t>(std::min(count, room)));
        Value value;
        for (std::uint64_t k = 0; k < count; ++k) {
            if (stopping() || !item<Row>(field, value, depth)) return false;
            b_.append(object, i, std::move(value));
        }
        return true;
    }

    template <class Row>
    bool walk_items(const FieldDef& field, const RecordSpan& span, std::uint64_t count,
                    std::size_t depth) {
        using Walk = decoding::ItemWalk<Builder>;
        Walk walk(b_);
        RecordDecoder<Walk> walker(walk, defs_, r_, flags_, fixup_, poll_);
        typename Walk::Object none;
        // The data cannot hold the items, so the walk never gets through them.
        if (walker.template list_items<Row>(none, 0, field, span, count, depth))
            return short_read();
        return fail(std::move(*walker.error_));
    }

    template <class Row> bool item(const FieldDef& field, Value& out, std::size_t depth) {
        constexpr FieldCategory category = Row::category;
        if constexpr (Row::tag == FieldTag::BitInt) {
            // Its own bit count wide; no sign extension, also for the signed type names.
            std::uint64_t v = 0;
            if (field.field_type.bits > 0 && !read_bits(field.field_type.bits, v)) return false;
            out = b_.template number<Row::value_kind>(v);
            return true;
        } else if constexpr (category == FieldCategory::Integer ||
                             category == FieldCategory::Float) {
            typename Row::Native v{};
            if (!read_number(v)) return false;
            out = b_.template number<Row::value_kind>(v);
            return true;
        } else if constexpr (category == FieldCategory::Bool) {
            std::uint64_t bit = 0;
            if (!read_bits(1, bit)) return false;
            out = b_.template number<Row::value_kind>(bit != 0);
            return true;
        } else if constexpr (category == FieldCategory::String) {
            return string_item(out);
        } else if constexpr (category == FieldCategory::WString) {
            return wide_string_item(out);
        } else if constexpr (category == FieldCategory::Struct) {
            typename Row::Native v{};
            if (!read_components(v, std::make_index_sequence<
                                        ValueLayout<typename Row::Native>::components.size()>{}))
                return false;
            out = b_.template number<Row::value_kind>(v);
            return true;
        } else if constexpr (category == FieldCategory::Option) {
            return option_item(Row::find(defs_, field.field_type), out);
        } else {
            static_assert(category == FieldCategory::Object);
            return class_item(field, out, depth);
        }
    }

    // The components of a value struct, one after another in storage order.
    template <class T, std::size_t... I>
    QZ_BIT_READ_INLINE bool read_components(T& v, std::index_sequence<I...>) {
        return (read_component<T, I>(v) && ...);
    }
    template <class T, std::size_t I> QZ_BIT_READ_INLINE bool read_component(T& v) {
        constexpr Component component = ValueLayout<T>::components[I];
        auto* at = reinterpret_cast<std::uint8_t*>(&v) + component.offset;
        using Part = ComponentTypeAt<T, I>;
        if constexpr (component.kind == ComponentKind::Uuid) {
            // Sixteen bytes, kept in stream order.
            return r_.read_bytes(at, sizeof(Part)) || short_read();
        } else {
            Part part{};
            if (!read_number(part)) return false;
            std::memcpy(at, &part, sizeof part);
            return true;
        }
    }

    bool string_item(Value& out) {
        std::uint64_t length = 0;
        if (!read_length_prefix(length) || !read_scratch_bytes(length)) return false;
        out = decoding::is_ascii(scratch_) ? b_.text(ValueKind::String, scratch_)
                                           : b_.bytes(scratch());
        return true;
    }

    bool wide_string_item(Value& out) {
        std::uint64_t units = 0;
        if (!read_length_prefix(units)) return false;
        if (units > r_.run_bits_left() / 16) return short_read();
        if (!read_scratch_bytes(units * 2)) return false;
        text_.clear();
        if (!append_utf16le(text_, scratch()))
            return fail(IoError::invalid_data("Failed to convert string from bytes"));
        out = b_.text(ValueKind::WString, text_);
        return true;
    }

    // An option name: a length-prefixed text that must be UTF-8, into the scratch buffer.
    bool read_option_name() {
        std::uint64_t length = 0;
        if (!read_length_prefix(length) || !read_scratch_bytes(length)) return false;
        if (auto bad = check_utf8(scratch_)) return fail(IoError::invalid_data(bad->text()));
        return true;
    }

    // An enum or bit-flags item of the definition `def`, null when the set lacks it.
    template <class Def> bool option_item(const Def* def, Value& out) {
        if (!names_) {
            std::uint32_t stored = 0;
            if (!read_number(stored)) return false;
            out = def == nullptr
                      ? b_.template number<ValueKind::I32>(static_cast<std::int32_t>(stored))
                      : b_.option_value(EnumInt::from_bits(def->inner_type.kind(), stored), *def);
            return true;
        }
        if (!read_option_name()) return false;
        // A name that is nowhere in the definitions is no option of any enum; one that is
        // there but not among this definition's options is worth a warning.
        if (def != nullptr) {
            if (auto ref = defs_.strings().find(scratch_)) {
                if (auto value = decoding::find_option(def->options, *ref)) {
                    out = b_.option_value(*value, *def);
                    return true;
                }
                if (!warn(decode_log::option_not_found)) return false;
            }
        }
        out = b_.text(ValueKind::String, scratch_);
        return true;
    }

    bool class_item(const FieldDef& field, Value& out, std::size_t depth) {
        RecordKind kind = RecordKind::None;
        if (!object(out, kind, depth + 1)) return false;
        if (kind != RecordKind::None) return true;
        if (field.storage != Storage::Plain) {
            out = b_.null();
        } else if (const ClassDef* declared = defs_.class_by_id(field.field_type.first)) {
            // The default object nests as deep as a stored one would: what the read makes, every
            // other walk over it takes.
            if (depth + 1 > max_object_depth)
                return fail(IoError::invalid_data(nested_too_deep_text()));
            if (!warn_unknown_types(*declared)) return false;
            out = b_.default_object(*declared);
        } else {
            if (!warn(decode_log::unknown_declared_class)) return false;
            out = b_.unknown_class({}, field.field_type.first);
        }
        return true;
    }

    Builder& b_;
    const ClassDefs& defs_;
    BitReader& r_;
    StopPoll& poll_;
    const std::uint32_t flags_;
    const bool compact_;
    const bool names_;
    bool& fixup_;
    // Log records written so far: the zero tail's records are alike only while they say nothing.
    std::uint64_t warnings_ = 0;
    // The last class found to have no static field of unknown type.
    const ClassDef* quiet_class_ = nullptr;
    std::optional<IoError> error_;
    std::string scratch_;
    std::string text_;
};

} // namespace qz
