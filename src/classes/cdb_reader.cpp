/*
 * Parses a class database, from a file or a byte span, into a ClassDefs set. The input holds magic
 * and a mode byte, then string, class, enum and bit-flags sections, each a 32-bit count followed
 * by records. Failures are thrown as ReadFailure and turned into an error result by read_from, so
 * the methods return no errors. A count from the file drives allocation only as far as the
 * remaining bytes could hold records of their least size. Where a head's bytes are known present,
 * values are taken through unchecked instantiations. Counted work lets a requested stop end the
 * read.
 */
#include "classes/cdb_reader.hpp"

#include "classes/cdb_format.hpp"
#include "classes/debug_text.hpp"
#include "core/byte_source.hpp"
#include "core/log.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace qz {

namespace {

using log::Level;
constexpr auto target = log::target::classes_xml;

// Thrown inside the reader only, and turned back into a result at its entry.
struct ReadFailure {
    IoError error;
};

class CdbReader {
  public:
    // Whether debug and warn records are wanted is asked once here, so per-field code only tests a
    // flag.
    explicit CdbReader(ByteSource in)
        : in_(std::move(in)), debug_(log::enabled(Level::Debug, target)),
          warn_(log::enabled(Level::Warn, target)) {}

    // Returns the set and leaves defs_ empty, so one reader reads only once.
    std::shared_ptr<ClassDefs> read() {
        // The magic's bytes are checked present before they are taken and compared. A mismatch
        // gives an invalid-data error with no message.
        need(cdb::magic.size());
        if (std::string_view(reinterpret_cast<const char*>(in_.take(cdb::magic.size())),
                             cdb::magic.size()) != cdb::magic)
            throw ReadFailure{IoError(ErrorKind::InvalidData)};
        const std::uint8_t mode = u8();
        // Only modes 0 and 1 are accepted; 2 or above fails.
        if (mode >= 2)
            fail(str_cat("Found a invalid mode with id ", mode, " at offset: ", offset()));
        defs_ = std::make_shared<ClassDefs>(static_cast<Mode>(mode));
        // The sections follow one another with no offsets between them, so they can only be read
        // in this order.
        read_strings();
        read_classes();
        read_enums();
        read_bit_flags();
        return std::move(defs_);
    }

  private:
    // The most a field record takes before its default: ids, flags, marks, the widest type
    // parameters, container, storage and the default's presence byte.
    static constexpr std::size_t max_field_head = 4 + 4 + 4 + 1 + 1 + 8 + 1 + 1 + 1;
    // The head of a class record is id, name, base id, server flag and field count: 14 bytes, the
    // least a class record takes. max_field_head above sums to 25. That is 4+4+4+1 for id, name,
    // flags and server flag, 1 for the type id, 8 for two 32-bit parameters, then container,
    // storage and presence.
    static constexpr std::size_t class_head = 4 + 4 + 4 + 1 + 1;

    // The message given here is the text the caller receives with the invalid-data error.
    [[noreturn]] static void fail(std::string message) {
        throw ReadFailure{IoError::invalid_data(std::move(message))};
    }

    // Ends the read when its call must stop: asked after every record written to the log, and
    // every so many definitions.
    static void after_record() {
        if (stop_requested()) throw ReadFailure{IoError::stopped()};
    }
    void count_work(std::uint64_t work = 1) {
        // Adds work units to poll_ and ends the read with the stopped error when poll_ reports a
        // stop. Larger records pass more units at once.
        if (poll_.stop(work)) throw ReadFailure{IoError::stopped()};
    }

    std::uint64_t offset() const { return in_.offset(); }

    // Records of one kind reserved at most ahead of reading them; past this the tables grow as
    // they fill. The size of a file says little of what it holds (a sparse file of a terabyte
    // holds nothing), and a record takes more memory than file.
    static constexpr std::uint64_t max_reserved = std::uint64_t{1} << 20;

    // How many records of at least `min_size` bytes the rest of the file can hold, within
    // the bound above.
    std::size_t reservable(std::uint64_t count, std::size_t min_size) const {
        // Example: a count of 4,000,000,000 records of 14 bytes with 1,400 bytes left gives 100.
        // The cap of 2^20 applies only when the data could hold more.
        return static_cast<std::size_t>(
            std::min({count, in_.remaining() / min_size, max_reserved}));
    }

    void need(std::size_t size) {
        // The source's own error, such as a short read, is carried out unchanged.
        if (Status s = in_.need(size); !s) throw ReadFailure{std::move(s).error()};
    }
    // A value, its bytes checked first unless the whole record around it was.
    template <class T, bool Checked = true> T number() {
        // The unchecked form relies on the caller having already seen enough bytes through has().
        if constexpr (Checked) need(sizeof(T));
        return in_.take<T>();
    }
    template <bool Checked = true> std::uint8_t u8() { return number<std::uint8_t, Checked>(); }
    template <bool Checked = true> std::uint32_t u32() { return number<std::uint32_t, Checked>(); }
    std::uint16_t u16() { return number<std::uint16_t>(); }

    // A string reference is the stored index plus one, with 0 as its second member, so a stored 0
    // becomes 1.
    template <bool Checked = true> StringPtr string_ref() { return {u32<Checked>() + 1, 0}; }

    // A one-byte length followed by that many bytes, so at most 255. The view points into the
    // source's window.
    std::string_view short_bytes() {
        const std::uint8_t size = u8();
        need(size);
        return {reinterpret_cast<const char*>(in_.take(size)), size};
    }

    void read_strings() {
        const std::uint32_t count = u32();
        const std::size_t entries = reservable(count, cdb::min_string_entry);
        // Text is reserved at 255 bytes per reserved entry and never more than the bytes left. For
        // example, 10 entries with 100,000 bytes left reserve 2,550 bytes.
        defs_->strings().reserve(entries, static_cast<std::size_t>(std::min<std::uint64_t>(
                                              in_.remaining(), std::uint64_t{255} * entries)));
        // Taken a batch at a time, so that the table's lookups overlap. The views point into
        // the source's window, which may move when it reads more: a batch is filed first.
        StringTable& strings = defs_->strings();
        constexpr std::size_t batch = 256;
        std::string_view texts[batch];
        std::size_t gathered = 0;
        const auto file_batch = [&] {
            strings.intern_each({texts, gathered});
            gathered = 0;
        };
        for (std::uint32_t i = 0; i < count; ++i) {
            count_work();
            // An entry is at most 256 bytes: one check covers it.
            if (in_.has(256)) {
                // Taken unchecked, because the 256 bytes already seen cover the length byte and up
                // to 255 bytes of text.
                const std::uint8_t size = in_.take<std::uint8_t>();
                texts[gathered++] = {reinterpret_cast<const char*>(in_.take(size)), size};
                // A full batch is interned before the array is reused.
                if (gathered == batch) file_batch();
            } else {
                // Near the end, the checked read may move the window, so the pending views are
                // filed first. This also keeps strings entering the table in file order.
                file_batch();
                strings.intern(short_bytes());
            }
        }
        // Files whatever is left of the last batch, which may be nothing.
        file_batch();
    }

    void read_classes() {
        const std::uint32_t count = u32();
        defs_->reserve_classes(reservable(count, cdb::min_class_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            count_work();
            ClassDef def;
            // The 14-byte head is read unchecked when it is present. The field count is a byte, so
            // a class has at most 255 fields.
            const std::uint8_t fields =
                in_.has(class_head) ? read_class_head<false>(def) : read_class_head<true>(def);
            // The fields fit only if the rest of the data holds them at 17 bytes each; for
            // example, 3 fields need 51 bytes. When they fit, they are read straight into a run of
            // the set's storage, which the class then refers to.
            if (reservable(fields, cdb::min_field_record) == fields) {
                std::span<FieldDef> run = defs_->new_fields(fields);
                for (FieldDef& field : run)
                    read_field(field, def);
                def.fields = run;
                defs_->insert_class(def);
            } else {
                // More fields than the rest of the data can hold, unless it is a stream whose
                // end is still unknown: nothing is reserved for them.
                ClassDraft draft{{}, def.name, def.base_id, def.class_id, def.server_only};
                for (std::uint8_t f = 0; f < fields; ++f)
                    read_field(draft.fields.emplace_back(), def);
                defs_->insert_class(std::move(draft));
            }
        }
    }

    // Reads the head of a class record into `def`; the result is its field count.
    template <bool Checked> std::uint8_t read_class_head(ClassDef& def) {
        def.class_id = u32<Checked>();
        def.name = string_ref<Checked>();
        def.base_id = u32<Checked>();
        def.server_only = u8<Checked>() != 0;
        return u8<Checked>();
    }

    // Each field counts as one unit of work.
    void read_field(FieldDef& field, const ClassDef& owner) {
        count_work();
        // 25 bytes present cover the widest head together with its presence byte.
        if (in_.has(max_field_head))
            read_field_head<false>(field, owner);
        else
            read_field_head<true>(field, owner);
        // The presence byte is taken unchecked. The unchecked head was covered by the 25 bytes,
        // and the checked head ends with need(1). A nonzero byte reads a default by type; types
        // with no readable default read nothing.
        if (u8<false>() != 0) field.default_value = default_value(field.field_type.tag);
    }

    // Everything of a field record up to its default's presence byte, which is left unread.
    template <bool Checked> void read_field_head(FieldDef& field, const ClassDef& owner) {
        field.field_id = u32<Checked>();
        field.name = string_ref<Checked>();
        // The log record and the stop check that follows it happen only when debug logging is on.
        if (debug_) {
            QZ_LOG(Level::Debug, target,
                   str_cat("Reading field: ", debug_name(*defs_, field.name), " of class ",
                           debug_name(*defs_, owner.name), " at offset: ", offset()));
            after_record();
        }
        field.flags = u32<Checked>();
        field.server_only = u8<Checked>() != 0;
        field.field_type = field_type<Checked>();
        if (debug_) {
            QZ_LOG(Level::Debug, target,
                   str_cat("Expected type of field ", debug_name(*defs_, field.name), " is ",
                           fmt_field_type(field.field_type), " at offset: ", offset()));
            after_record();
        }
        const std::uint8_t container = u8<Checked>();
        // Containers and storages each use ids 0 to 2. A higher storage id fails with the field's
        // name and type in the message.
        if (container >= 3)
            fail(
                str_cat("Found a invalid container with id ", container, " at offset: ", offset()));
        field.container = static_cast<Container>(container);
        const std::uint8_t storage = u8<Checked>();
        if (storage >= 3)
            fail(str_cat("[", debug_name(*defs_, field.name),
                         "], Found a invalid memory storage with id ", storage, " at offset: ",
                         offset(), ", with expected type: ", fmt_field_type(field.field_type)));
        field.storage = static_cast<Storage>(storage);
        // Secures the presence byte that read_field later takes unchecked.
        if constexpr (Checked) need(1);
    }

    template <bool Checked> FieldType field_type() {
        const std::uint8_t id = u8<Checked>();
        // Ids above 34 have no tag and fail.
        const auto tag = cdb::tag_of_type_id(id);
        if (!tag) fail(str_cat("Found a unsupported type with id ", id, " at offset: ", offset()));
        switch (*tag) {
        case FieldTag::Unknown:
            if (warn_) {
                QZ_LOG(Level::Warn, target,
                       str_cat("Found a field with unknown type at offset: ", offset()));
                after_record();
            }
            return FieldType::of(*tag);
        case FieldTag::BitInt:
            // BitInt carries a one-byte width. Enum, BitFlags and Class each carry one 32-bit id.
            return FieldType::bit_int(u8<Checked>());
        case FieldTag::Enum:
            return FieldType::enumeration(u32<Checked>());
        case FieldTag::BitFlags:
            return FieldType::bit_flags(u32<Checked>());
        case FieldTag::Class:
            return FieldType::class_ref(u32<Checked>());
        case FieldTag::SerializeMap: {
            // The first id is read into a variable because the order in which a call's arguments
            // are evaluated is unspecified. Reading both ids inside the call could swap them.
            const std::uint32_t first = u32<Checked>();
            return FieldType::serialize_map(first, u32<Checked>());
        }
        case FieldTag::SerializePair: {
            const std::uint32_t first = u32<Checked>();
            return FieldType::serialize_pair(first, u32<Checked>());
        }
        default:
            return FieldType::of(*tag);
        }
    }

    // Reads a default of the kind's type, with its size checked first.
    template <DefaultKind K> DefaultValue plain() {
        return DefaultValue::make<K>(number<DefaultValue::Type<K>>());
    }
    // A value struct is its components in member order, with no padding between them.
    template <DefaultKind K> DefaultValue value_struct() {
        using T = DefaultValue::Type<K>;
        // The struct is taken as raw bytes, which the assert limits to trivially copyable types.
        static_assert(std::is_trivially_copyable_v<T>);
        return DefaultValue::make<K>(number<T>());
    }

    std::optional<DefaultValue> default_value(FieldTag tag) {
        using K = DefaultKind;
        switch (tag) {
        // Nothing is read for an unknown type, since its size is not known.
        case FieldTag::Unknown:
            if (debug_) {
                QZ_LOG(Level::Debug, target,
                       str_cat("Found a field with unknown type but has default value at offset: ",
                               offset(),
                               ". Skipping default value as it's impossible to read without "
                               "knowing the type"));
                after_record();
            }
            return std::nullopt;
        case FieldTag::U8:
            return plain<K::U8>();
        case FieldTag::I8:
            return plain<K::I8>();
        case FieldTag::U16:
            return plain<K::U16>();
        case FieldTag::I16:
            return plain<K::I16>();
        case FieldTag::U32:
            return plain<K::U32>();
        case FieldTag::I32:
            return plain<K::I32>();
        case FieldTag::U64:
            return plain<K::U64>();
        case FieldTag::I64:
            return plain<K::I64>();
        case FieldTag::F32:
            return plain<K::F32>();
        case FieldTag::F64:
            return plain<K::F64>();
        case FieldTag::Bool:
            // One byte, where any nonzero value is true.
            return DefaultValue::make<K::Bool>(u8() != 0);
        case FieldTag::String:
            return DefaultValue::make<K::String>(std::string(short_bytes()));
        case FieldTag::WString:
            return DefaultValue::make<K::WString>(wide_string());
        case FieldTag::Gid:
            return plain<K::Gid>();
        case FieldTag::BitInt:
            return plain<K::BitInt>();
        case FieldTag::Vector3D:
            return value_struct<K::Vector3D>();
        case FieldTag::PointFloat:
            return value_struct<K::PointFloat>();
        case FieldTag::PointInt:
            return value_struct<K::PointInt>();
        case FieldTag::PointUInt:
            return value_struct<K::PointUInt>();
        case FieldTag::RectFloat:
            return value_struct<K::RectFloat>();
        case FieldTag::RectInt:
            return value_struct<K::RectInt>();
        case FieldTag::RectUInt:
            return value_struct<K::RectUInt>();
        case FieldTag::Matrix3x3:
            return value_struct<K::Matrix3x3>();
        case FieldTag::SizeInt:
            return value_struct<K::SizeInt>();
        case FieldTag::SizeFloat:
            return value_struct<K::SizeFloat>();
        case FieldTag::SizeUInt:
            return value_struct<K::SizeUInt>();
        case FieldTag::UUniqueID:
            return value_struct<K::UUniqueID>();
        case FieldTag::Color:
            return value_struct<K::Color>();
        case FieldTag::Enum:
        case FieldTag::BitFlags:
            // Enum and bit-flags defaults are both stored as signed 32-bit values.
            return DefaultValue::make<K::Enum>(EnumInt::i32(number<std::int32_t>()));
        // These kinds have no readable default, so no bytes are read for them.
        case FieldTag::Class:
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
        case FieldTag::TessikNameIndices:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Decodes up to 255 UTF-16 units to UTF-8. 255 is the most a count byte gives, so units always
    // has room.
    std::string wide_string() {
        const std::uint8_t count = u8();
        std::uint16_t units[255];
        need(count * sizeof(std::uint16_t));
        std::memcpy(units, in_.take(count * sizeof(std::uint16_t)), count * sizeof(std::uint16_t));
        std::string text;
        // The unit count is a lower bound on the UTF-8 length.
        text.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t cp = units[i];
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                // A high surrogate, 0xD800 to 0xDBFF, must be followed by a low one, 0xDC00 to
                // 0xDFFF. A lone low surrogate, or a high one as the last unit, fails.
                if (cp >= 0xDC00 || i + 1 == count || units[i + 1] < 0xDC00 ||
                    units[i + 1] > 0xDFFF)
                    fail("Found invalid utf16 in wstring");
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                // The ++i consumes the low unit.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            append_utf8(text, cp);
        }
        return text;
    }

    // The options of an enum or bit-flags record, all of the record's kind: a run of the set,
    // or a list of their own when the count is more than the rest of the data can hold.
    template <class Def, class Draft> void read_options(Def& def, EnumIntKind kind) {
        const std::uint16_t count = u16();
        // Options count as one unit per 16, plus one, so 100 options count as 7 units.
        count_work(1 + count / 16);
        // Each option is 8 bytes, a name reference and a 32-bit value. With all of them present,
        // they are read unchecked into a run of the set.
        if (in_.has(std::size_t{count} * cdb::option_record)) {
            std::span<EnumOption> run = defs_->new_options(count);
            for (EnumOption& option : run) {
                option.name = string_ref<false>();
                // The raw 32 bits are read as a value of the record's inner kind.
                option.value = EnumInt::from_bits(kind, u32<false>());
            }
            def.options = run;
            insert(def);
            return;
        }
        // Otherwise each option is read checked into a draft list, reserved only as far as the
        // data could hold.
        Draft draft;
        draft.options.reserve(reservable(count, cdb::option_record));
        for (std::uint16_t i = 0; i < count; ++i) {
            EnumOption& option = draft.options.emplace_back();
            option.name = string_ref();
            option.value = EnumInt::from_bits(kind, u32());
        }
        insert(draft_of(def, std::move(draft)));
    }

    void insert(const EnumDef& def) { defs_->insert_enum(def); }
    void insert(const BitFlagsDef& def) { defs_->add_bit_flags(def); }
    void insert(EnumDraft&& draft) { defs_->insert_enum(std::move(draft)); }
    void insert(BitFlagsDraft&& draft) { defs_->add_bit_flags(std::move(draft)); }
    // An enum draft takes the definition's inner type, name and id, while a bit-flags draft takes
    // only the inner type.
    static EnumDraft draft_of(const EnumDef& def, EnumDraft&& draft) {
        draft.inner_type = def.inner_type;
        draft.name = def.name;
        draft.enum_id = def.enum_id;
        return std::move(draft);
    }
    static BitFlagsDraft draft_of(const BitFlagsDef& def, BitFlagsDraft&& draft) {
        draft.inner_type = def.inner_type;
        return std::move(draft);
    }

    EnumIntKind inner_kind(const char* what) {
        const std::uint8_t kind = u8();
        // Kind ids run from 0 up to, but not including, enum_int_kind_count.
        if (kind >= enum_int_kind_count)
            fail(str_cat("Found a unsupported ", what, " inner type with id ", kind,
                         " at offset: ", offset()));
        return static_cast<EnumIntKind>(kind);
    }

    void read_enums() {
        const std::uint32_t count = u32();
        defs_->reserve_enums(reservable(count, cdb::min_enum_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            EnumDef def;
            // An enum record's head is id, name, kind, inner value and option count: 4+4+1+4+2 =
            // 15 bytes, the least an enum record takes.
            def.enum_id = u32();
            def.name = string_ref();
            const EnumIntKind kind = inner_kind("enum");
            def.inner_type = EnumInt::from_bits(kind, u32());
            read_options<EnumDef, EnumDraft>(def, kind);
        }
    }

    void read_bit_flags() {
        const std::uint32_t count = u32();
        defs_->reserve_bit_flags(reservable(count, cdb::min_bit_flags_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            BitFlagsDef def;
            // A bit-flags record has no id or name, only kind, inner value and option count: 7
            // bytes.
            const EnumIntKind kind = inner_kind("bitflags");
            def.inner_type = EnumInt::from_bits(kind, u32());
            read_options<BitFlagsDef, BitFlagsDraft>(def, kind);
        }
    }

    ByteSource in_;
    const bool debug_, warn_;
    StopPoll poll_;
    // Filled as each section is read, then moved out by read.
    std::shared_ptr<ClassDefs> defs_;
};

} // namespace

namespace {

Result<std::shared_ptr<ClassDefs>> read_from(ByteSource in) {
    // Only ReadFailure is caught; any other exception passes on to the caller.
    try {
        return CdbReader(std::move(in)).read();
    } catch (ReadFailure& failure) {
        return std::move(failure.error);
    }
}

} // namespace

Result<std::shared_ptr<ClassDefs>> read_cdb(const std::string& path) {
    auto in = ByteSource::open(path);
    // A failure to open is returned as it is, before any parsing starts.
    if (!in) return std::move(in).error();
    return read_from(std::move(in).value());
}

Result<std::shared_ptr<ClassDefs>> read_cdb(std::span<const std::uint8_t> bytes) {
    return read_from(ByteSource(bytes));
}

} // namespace qz
