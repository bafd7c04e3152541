#include "classes/cdb_reader.hpp"

#include "classes/cdb_format.hpp"
#include "classes/debug_text.hpp"
#include "core/buffered_file.hpp"
#include "core/log.hpp"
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
    explicit CdbReader(BufferedFile file)
        : file_(std::move(file)), debug_(log::enabled(Level::Debug, target)),
          warn_(log::enabled(Level::Warn, target)) {}

    std::shared_ptr<ClassDefs> read() {
        std::array<char, cdb::magic.size()> magic{};
        bytes(magic.data(), magic.size());
        if (std::string_view(magic.data(), magic.size()) != cdb::magic)
            throw ReadFailure{IoError(ErrorKind::InvalidData)};
        const std::uint8_t mode = u8();
        if (mode >= 2)
            fail(str_cat("Found a invalid mode with id ", mode, " at offset: ", offset()));
        defs_ = std::make_shared<ClassDefs>(static_cast<Mode>(mode));
        read_strings();
        read_classes();
        read_enums();
        read_bit_flags();
        return std::move(defs_);
    }

  private:
    [[noreturn]] static void fail(std::string message) {
        throw ReadFailure{IoError::invalid_data(std::move(message))};
    }

    std::uint64_t offset() const { return file_.position(); }

    // How many records of at least `min_size` bytes the rest of the file can hold.
    std::size_t reservable(std::uint64_t count, std::size_t min_size) const {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(count, file_.remaining() / min_size));
    }

    void bytes(void* out, std::size_t size) {
        if (Status s = file_.read_exact(out, size); !s) throw ReadFailure{std::move(s).error()};
    }
    template <class T> T number() {
        unsigned char raw[sizeof(T)];
        bytes(raw, sizeof raw);
        T value;
        std::memcpy(&value, raw, sizeof value); // the file is little-endian, as is the host
        return value;
    }
    std::uint8_t u8() { return number<std::uint8_t>(); }
    std::uint16_t u16() { return number<std::uint16_t>(); }
    std::uint32_t u32() { return number<std::uint32_t>(); }

    StringPtr string_ref() { return {u32() + 1, 0}; }

    std::string short_bytes() {
        std::string text(u8(), '\0');
        bytes(text.data(), text.size());
        return text;
    }

    void read_strings() {
        const std::uint32_t count = u32();
        defs_->strings().reserve(reservable(count, cdb::min_string_entry));
        for (std::uint32_t i = 0; i < count; ++i)
            defs_->intern(short_bytes());
    }

    void read_classes() {
        const std::uint32_t count = u32();
        defs_->classes().reserve(reservable(count, cdb::min_class_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<ClassDef>();
            def->class_id = u32();
            def->name = string_ref();
            def->base_id = u32();
            def->server_only = u8() != 0;
            const std::uint8_t fields = u8();
            def->fields.reserve(reservable(fields, cdb::min_field_record));
            for (std::uint8_t f = 0; f < fields; ++f)
                def->fields.push_back(read_field(*def));
            defs_->insert_class(std::move(def));
        }
    }

    FieldDef read_field(const ClassDef& owner) {
        FieldDef field;
        field.field_id = u32();
        field.name = string_ref();
        if (debug_)
            QZ_LOG(Level::Debug, target,
                   str_cat("Reading field: ", debug_name(*defs_, field.name), " of class ",
                           debug_name(*defs_, owner.name), " at offset: ", offset()));
        field.flags = u32();
        field.server_only = u8() != 0;
        field.field_type = field_type();
        if (debug_)
            QZ_LOG(Level::Debug, target,
                   str_cat("Expected type of field ", debug_name(*defs_, field.name), " is ",
                           fmt_field_type(field.field_type), " at offset: ", offset()));
        const std::uint8_t container = u8();
        if (container >= 3)
            fail(
                str_cat("Found a invalid container with id ", container, " at offset: ", offset()));
        field.container = static_cast<Container>(container);
        const std::uint8_t storage = u8();
        if (storage >= 3)
            fail(str_cat("[", debug_name(*defs_, field.name),
                         "], Found a invalid memory storage with id ", storage, " at offset: ",
                         offset(), ", with expected type: ", fmt_field_type(field.field_type)));
        field.storage = static_cast<Storage>(storage);
        if (u8() != 0) field.default_value = default_value(field.field_type.tag);
        return field;
    }

    FieldType field_type() {
        const std::uint8_t id = u8();
        const auto tag = cdb::tag_of_type_id(id);
        if (!tag) fail(str_cat("Found a unsupported type with id ", id, " at offset: ", offset()));
        switch (*tag) {
        case FieldTag::Unknown:
            if (warn_)
                QZ_LOG(Level::Warn, target,
                       str_cat("Found a field with unknown type at offset: ", offset()));
            return FieldType::of(*tag);
        case FieldTag::BitInt:
            return FieldType::bit_int(u8());
        case FieldTag::Enum:
            return FieldType::enumeration(u32());
        case FieldTag::BitFlags:
            return FieldType::bit_flags(u32());
        case FieldTag::Class:
            return FieldType::class_ref(u32());
        case FieldTag::SerializeMap: {
            const std::uint32_t first = u32();
            return FieldType::serialize_map(first, u32());
        }
        case FieldTag::SerializePair: {
            const std::uint32_t first = u32();
            return FieldType::serialize_pair(first, u32());
        }
        default:
            return FieldType::of(*tag);
        }
    }

    template <DefaultKind K> DefaultValue plain() {
        return DefaultValue::make<K>(number<DefaultValue::Type<K>>());
    }
    // A value struct is its components in member order, with no padding between them.
    template <DefaultKind K> DefaultValue value_struct() {
        DefaultValue::Type<K> value;
        static_assert(std::is_trivially_copyable_v<decltype(value)>);
        bytes(&value, sizeof value);
        return DefaultValue::make<K>(value);
    }

    std::optional<DefaultValue> default_value(FieldTag tag) {
        using K = DefaultKind;
        switch (tag) {
        case FieldTag::Unknown:
            if (debug_)
                QZ_LOG(Level::Debug, target,
                       str_cat("Found a field with unknown type but has default value at offset: ",
                               offset(),
                               ". Skipping default value as it's impossible to read without "
                               "knowing the type"));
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
            return DefaultValue::make<K::Bool>(u8() != 0);
        case FieldTag::String:
            return DefaultValue::make<K::String>(short_bytes());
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
            return DefaultValue::make<K::Enum>(EnumInt::i32(number<std::int32_t>()));
        case FieldTag::Class:
        case FieldTag::SerializeMap:
        case FieldTag::SerializePair:
        case FieldTag::TessikNameIndices:
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::string wide_string() {
        const std::uint8_t count = u8();
        std::uint16_t units[255];
        bytes(units, count * sizeof(std::uint16_t));
        std::string text;
        text.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t cp = units[i];
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                if (cp >= 0xDC00 || i + 1 == count || units[i + 1] < 0xDC00 ||
                    units[i + 1] > 0xDFFF)
                    fail("Found invalid utf16 in wstring");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            append_utf8(text, cp);
        }
        return text;
    }

    // The options of an enum or bit-flags record, all of the record's kind.
    std::vector<EnumOption> options(EnumIntKind kind) {
        const std::uint16_t count = u16();
        std::vector<EnumOption> list;
        list.reserve(reservable(count, cdb::option_record));
        for (std::uint16_t i = 0; i < count; ++i) {
            EnumOption option;
            option.name = string_ref();
            option.value = EnumInt::from_bits(kind, u32());
            list.push_back(option);
        }
        return list;
    }

    EnumIntKind inner_kind(const char* what) {
        const std::uint8_t kind = u8();
        if (kind >= enum_int_kind_count)
            fail(str_cat("Found a unsupported ", what, " inner type with id ", kind,
                         " at offset: ", offset()));
        return static_cast<EnumIntKind>(kind);
    }

    void read_enums() {
        const std::uint32_t count = u32();
        defs_->enums().reserve(reservable(count, cdb::min_enum_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<EnumDef>();
            def->enum_id = u32();
            def->name = string_ref();
            const EnumIntKind kind = inner_kind("enum");
            def->inner_type = EnumInt::from_bits(kind, u32());
            def->options = options(kind);
            defs_->insert_enum(std::move(def));
        }
    }

    void read_bit_flags() {
        const std::uint32_t count = u32();
        defs_->bit_flags().reserve(reservable(count, cdb::min_bit_flags_record));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto def = std::make_shared<BitFlagsDef>();
            const EnumIntKind kind = inner_kind("bitflags");
            def->inner_type = EnumInt::from_bits(kind, u32());
            def->options = options(kind);
            defs_->add_bit_flags(std::move(def));
        }
    }

    BufferedFile file_;
    const bool debug_, warn_;
    std::shared_ptr<ClassDefs> defs_;
};

} // namespace

Result<std::shared_ptr<ClassDefs>> read_cdb(const std::string& path) {
    auto file = BufferedFile::open(path);
    if (!file) return std::move(file).error();
    try {
        return CdbReader(std::move(file).value()).read();
    } catch (ReadFailure& failure) {
        return std::move(failure.error);
    }
}

} // namespace qz
