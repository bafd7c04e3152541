/*
 * Serializes a ClassDefs set into the class database byte format, and resolves enum options that
 * refer to other options by name. write_cdb builds a CdbWriter, whose write() appends these to one
 * growing buffer: the magic, the mode byte, the string table, then the classes, enums and
 * bit-flags definitions, each list behind a u32 count. A record too large for the format, or a
 * stop request, throws WriteFailure from deep in the walk. write_cdb turns that into an error
 * result, so no partial bytes escape. Option references are resolved per list by an
 * OptionResolver, made only when that list holds a reference.
 */
#include "classes/cdb_writer.hpp"

#include "classes/cdb_format.hpp"
#include "core/debug_string.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace qz {

namespace {

using log::Level;
constexpr auto target = log::target::classes_xml;
// At least 1 MiB of room is taken up front, or the estimate if that is larger, so most writes
// never grow the buffer.
constexpr std::size_t initial_capacity = 1 << 20;

// About what the database of `defs` takes, a little more for most sets: field records with
// their defaults take some 30 bytes each.
std::size_t estimated_size(const ClassDefs& defs) {
    // Each string costs its bytes plus one length byte, hence size() is added to text_size(); 64
    // covers the header and counts. Example: a class with 3 fields adds min_class_record + 96.
    std::size_t size = 64 + defs.strings().size() + defs.strings().text_size();
    for (const ClassDef& def : defs.classes())
        size += cdb::min_class_record + def.fields.size() * 32;
    for (const EnumDef& def : defs.enums())
        size += cdb::min_enum_record + def.options.size() * cdb::option_record;
    for (const BitFlagsDef& def : defs.bit_flags())
        size += cdb::min_bit_flags_record + def.options.size() * cdb::option_record;
    return size;
}

// Carries the error out of nested write steps; only write_cdb catches it, so the steps need no
// error checks between calls.
struct WriteFailure {
    IoError error;
};

class CdbWriter {
  public:
    explicit CdbWriter(const ClassDefs& defs)
        : defs_(defs), debug_(log::enabled(Level::Debug, target)) {
        // Resized, not reserved: room() writes through data() into this already-sized space, and
        // write() trims the tail to size_ at the end.
        out_.resize(std::max(initial_capacity, estimated_size(defs)));
    }

    std::vector<std::uint8_t> write() {
        bytes(cdb::magic.data(), cdb::magic.size());
        u8(static_cast<std::uint8_t>(defs_.mode()));
        write_strings();
        u32(static_cast<std::uint32_t>(defs_.classes().size()));
        for (const ClassDef& def : defs_.classes())
            write_class(def);
        u32(static_cast<std::uint32_t>(defs_.enums().size()));
        for (const EnumDef& def : defs_.enums())
            write_enum(def);
        u32(static_cast<std::uint32_t>(defs_.bit_flags().size()));
        // Bit-flags records carry no id or name, only the inner type and options, since a
        // definition is known by its position.
        for (const BitFlagsDef& def : defs_.bit_flags()) {
            u8(static_cast<std::uint8_t>(def.inner_type.kind()));
            u32(def.inner_type.bits());
            if (def.options.size() > 0xFFFF)
                fail(str_cat("Enum value list too large for enum at offset: ", offset()));
            write_options(def.options);
        }
        // Drops the unused room past the written bytes before the buffer is moved out; the writer
        // is spent after this call.
        out_.resize(size_);
        return std::move(out_);
    }

  private:
    [[noreturn]] static void fail(std::string message) {
        throw WriteFailure{IoError::invalid_data(std::move(message))};
    }

    // Ends the write when its call must stop.
    void count_work(std::uint64_t work = 1) {
        if (poll_.stop(work)) throw WriteFailure{IoError::stopped()};
    }

    std::size_t offset() const { return size_; }

    // The output is written in place: `out_` is sized ahead and holds `size_` bytes so far.
    std::uint8_t* room(std::size_t n) {
        // Grows by doubling, or to exactly what is needed if that is more. Example: 1 MiB of room
        // with size_ at 1 MiB minus 2 and n = 4 grows to 2 MiB. The pointer is valid only until
        // the next call, so each write uses it at once.
        if (out_.size() - size_ < n) out_.resize(std::max(out_.size() * 2, size_ + n));
        return out_.data() + size_;
    }
    void bytes(const void* data, std::size_t size) {
        if (size == 0) return;
        std::memcpy(room(size), data, size);
        size_ += size;
    }
    template <class T> void number(T value) {
        std::memcpy(room(sizeof value), &value, sizeof value); // little-endian, as is the host
        size_ += sizeof value;
    }
    void u8(std::uint8_t v) { number(v); }
    void u16(std::uint16_t v) { number(v); }
    void u32(std::uint32_t v) { number(v); }
    // The file stores the table position one below the reference's index.
    void string_ref(StringPtr ref) { u32(ref.index - 1); }

    void write_strings() {
        const StringTable& strings = defs_.strings();
        u32(static_cast<std::uint32_t>(strings.size()));
        for (std::size_t i = 0; i < strings.size(); ++i) {
            count_work();
            const std::string_view entry = strings.at(i);
            // Each entry has a one-byte length, so 255 bytes is the most a string can hold; the
            // whole write fails rather than cut it.
            if (entry.size() > 255)
                fail(str_cat("String too large to fit in string table at offset: ", offset()));
            u8(static_cast<std::uint8_t>(entry.size()));
            bytes(entry.data(), entry.size());
        }
    }

    void write_class(const ClassDef& def) {
        // Checks for a stop once per class, weighted by its field count.
        count_work(1 + def.fields.size());
        u32(def.class_id);
        string_ref(def.name);
        u32(def.base_id);
        u8(def.server_only ? 1 : 0);
        // The field count is one byte, so 256 fields or more fail the write.
        if (def.fields.size() > 255)
            fail(str_cat("Class has too many fields at offset: ", offset()));
        u8(static_cast<std::uint8_t>(def.fields.size()));
        for (const FieldDef& field : def.fields)
            write_field(field);
    }

    void write_field(const FieldDef& field) {
        u32(field.field_id);
        string_ref(field.name);
        u32(field.flags);
        u8(field.server_only ? 1 : 0);
        const FieldType type = field.field_type;
        // Unknown types are logged only when debug logging was on at construction, and a stop
        // requested while logging ends the write; otherwise the field is still written with the
        // type id cdb::type_id gives Unknown.
        if (type.tag == FieldTag::Unknown && debug_) {
            std::string message = "Found a field with unknown type: ";
            append_debug_name(message, defs_.name_of(field.name));
            message += str_cat(". Saving as 0 at ", offset());
            QZ_LOG(Level::Debug, target, message);
            if (stop_requested()) throw WriteFailure{IoError::stopped()};
        }
        u8(cdb::type_id(type.tag));
        // Only these tags carry parameters after the type id: the bit count for BitInt, one id or
        // index for Enum, BitFlags and Class, two for the map and pair types; every other type is
        // the id alone.
        switch (type.tag) {
        case FieldTag::BitInt:
            u8(type.bits);
            break;
        case FieldTag::Enum:
        case FieldTag::BitFlags:
        case FieldTag::Class:
            u32(type.first);
            break;
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
            u32(type.first);
            u32(type.second);
            break;
        default:
            break;
        }
        u8(static_cast<std::uint8_t>(field.container));
        u8(static_cast<std::uint8_t>(field.storage));
        // A presence byte: 0 when there is no default or it does not fit the type, else 1 followed
        // by the encoded default.
        if (!field.default_value || !fits(*field.default_value, type.tag)) {
            u8(0);
            return;
        }
        u8(1);
        write_default(*field.default_value, type.tag);
    }

    // The file gives a default the encoding of its field's type; a default of another kind
    // could not be read back, so it is not written.
    static bool fits(const DefaultValue& value, FieldTag tag) {
        const DefaultKind kind = value.kind();
        // Enum defaults fit integer fields of up to 32 bits and Enum and BitFlags fields; any
        // other kind must equal default_kind_of exactly, and a tag with no default kind matches
        // nothing.
        if (kind == DefaultKind::Enum) return enum_default_width(tag) != 0;
        return default_kind_of(tag) == kind;
    }

    // Bytes of an Enum default on a field of this type; 0 where none can stand.
    static unsigned enum_default_width(FieldTag tag) {
        switch (tag) {
        case FieldTag::U8:
        case FieldTag::I8:
            return 1;
        case FieldTag::U16:
        case FieldTag::I16:
            return 2;
        case FieldTag::U32:
        case FieldTag::I32:
        case FieldTag::Enum:
        case FieldTag::BitFlags:
            return 4;
        default:
            return 0;
        }
    }

    void write_default(const DefaultValue& value, FieldTag tag) {
        if (const EnumInt* e = value.get<DefaultKind::Enum>()) {
            // Example: an i16 default of -1 has bits 0xFFFFFFFF; on a U16 field the width is 2, so
            // the bytes FF FF are written.
            const std::uint32_t bits = e->bits();
            bytes(&bits, enum_default_width(tag)); // the low bytes of a little-endian number
            return;
        }
        if (const std::string* s = value.get<DefaultKind::String>()) {
            if (s->size() > 255) fail(str_cat("Default string is too long at offset: ", offset()));
            u8(static_cast<std::uint8_t>(s->size()));
            bytes(s->data(), s->size());
            return;
        }
        if (const std::string* w = value.get<DefaultKind::WString>()) {
            // The length is counted in UTF-16 units, not bytes, so each character above U+FFFF
            // takes two units toward the 255 limit.
            const std::u16string units = utf16_of(*w);
            if (units.size() > 255)
                fail(str_cat("Default wstring is too long at offset: ", offset()));
            u8(static_cast<std::uint8_t>(units.size()));
            for (char16_t unit : units)
                u16(unit);
            return;
        }
        if (const bool* b = value.get<DefaultKind::Bool>()) {
            u8(*b ? 1 : 0);
            return;
        }
        // Numbers and value structs: their components in member order, with no padding.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Strings, bool and EnumInt were handled above; every other trivially copyable
                // alternative is copied as its raw in-memory bytes.
                if constexpr (std::is_trivially_copyable_v<T> && !std::is_same_v<T, EnumInt>)
                    bytes(&v, sizeof v);
            },
            value.storage());
    }

    static std::u16string utf16_of(std::string_view text) {
        std::string lossy;
        // When check_utf8 returns true the view switches to utf8_lossy's result; `lossy` keeps
        // that copy alive while `text` points into it.
        if (check_utf8(text)) text = lossy = utf8_lossy(text);
        std::u16string units;
        units.reserve(text.size());
        for (std::size_t i = 0, len; i < text.size(); i += len) {
            std::uint32_t cp = decode_utf8_at(text, i, len);
            // Code points above U+FFFF become a surrogate pair. Example: U+1F600 minus 0x10000 is
            // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
        return units;
    }

    void write_enum(const EnumDef& def) {
        u32(def.enum_id);
        string_ref(def.name);
        u8(static_cast<std::uint8_t>(def.inner_type.kind()));
        u32(def.inner_type.bits());
        // The option count is a u16 in the file, so more than 65535 options fail the write.
        if (def.options.size() > 0xFFFF) {
            std::string message = "Enum value list too large for enum ";
            append_debug_name(message, defs_.name_of(def.name));
            message += str_cat(" at offset: ", offset());
            fail(std::move(message));
        }
        write_options(def.options);
    }

    void write_options(std::span<const EnumOption> options) {
        // Work is weighted at one unit for the list plus one per 16 options.
        count_work(1 + options.size() / 16);
        u16(static_cast<std::uint16_t>(options.size()));
        // Built at the first reference, so lists of plain numbers pay nothing; once built it keeps
        // every option it settles for the rest of this list.
        std::optional<OptionResolver> resolver;
        for (const EnumOption& option : options) {
            string_ref(option.name);
            if (const EnumInt* number = std::get_if<EnumInt>(&option.value)) {
                u32(number->bits());
                continue;
            }
            const StringPtr ref = std::get<StringPtr>(option.value);
            if (!resolver) resolver.emplace(options);
            const auto resolved = resolver->resolve(ref);
            // An unresolved reference names no option in the list or runs into a cycle; either
            // ends the whole write.
            if (!resolved) {
                std::string message = "No matches found for enum value ";
                append_debug_name(message, defs_.name_of(ref));
                message += str_cat(" at offset: ", offset());
                fail(std::move(message));
            }
            u32(resolved->bits());
        }
    }

    const ClassDefs& defs_;
    const bool debug_;
    StopPoll poll_;
    std::vector<std::uint8_t> out_;
    std::size_t size_ = 0;
};

} // namespace

// Only WriteFailure becomes an error result; other exceptions, such as a failed allocation, pass
// to the caller.
Result<std::vector<std::uint8_t>> write_cdb(const ClassDefs& defs) {
    try {
        return CdbWriter(defs).write();
    } catch (WriteFailure& failure) {
        return std::move(failure.error);
    }
}

namespace {
std::uint64_t key_of(StringPtr ref) {
    // The index takes the high 32 bits and the generation the low 32, so two references share a
    // key only when both parts match.
    return (static_cast<std::uint64_t>(ref.index) << 32) | ref.generation;
}
} // namespace

OptionResolver::OptionResolver(std::span<const EnumOption> options)
    : options_(options), state_(options.size(), State::Unknown), value_(options.size()) {
    // try_emplace keeps the first index under each name, so when names repeat, a reference
    // resolves to the earliest option of that name.
    first_.reserve(options.size());
    for (std::size_t i = 0; i < options.size(); ++i)
        first_.try_emplace(key_of(options[i].name), i);
}

std::optional<std::size_t> OptionResolver::first_named(StringPtr ref) const {
    auto found = first_.find(key_of(ref));
    if (found == first_.end()) return std::nullopt;
    return found->second;
}

// Example: A = 5, B refers to A, C refers to B. resolve(C) marks C, then B, Visiting, reaches A's
// number 5, and marks C and B Resolved with 5. For X referring to Y and Y to X, the walk returns
// to X while it is Visiting, stops with no outcome and marks both Unresolvable.
std::optional<EnumInt> OptionResolver::resolve(StringPtr ref) {
    // Walk the chain of references to its end, then give every option on it the outcome.
    std::vector<std::size_t> chain;
    std::optional<EnumInt> outcome;
    auto at = first_named(ref);
    while (true) {
        // Stopping on Visiting is what detects a cycle; stopping on Unresolvable reuses an earlier
        // failed walk, so each option joins a chain at most once.
        if (!at || state_[*at] == State::Visiting || state_[*at] == State::Unresolvable) break;
        if (state_[*at] == State::Resolved) {
            outcome = value_[*at];
            break;
        }
        const EnumOption& option = options_[*at];
        if (const EnumInt* number = std::get_if<EnumInt>(&option.value)) {
            state_[*at] = State::Resolved;
            value_[*at] = *number;
            outcome = *number;
            break;
        }
        state_[*at] = State::Visiting;
        chain.push_back(*at);
        at = first_named(std::get<StringPtr>(option.value));
    }
    for (std::size_t i : chain) {
        state_[i] = outcome ? State::Resolved : State::Unresolvable;
        if (outcome) value_[i] = *outcome;
    }
    return outcome;
}

std::optional<EnumInt> resolve_option_value(std::span<const EnumOption> options, StringPtr ref) {
    // A fresh resolver per call keeps nothing between calls; many lookups in one list share the
    // work only through one OptionResolver.
    return OptionResolver(options).resolve(ref);
}

} // namespace qz
