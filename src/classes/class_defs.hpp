#pragma once

#include "classes/field_type.hpp"
#include "classes/id_index.hpp"
#include "classes/record_blocks.hpp"
#include "classes/string_table.hpp"
#include "core/mode.hpp"
#include "core/value_structs.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qz {

// The integer kind of an enum or bit-flags value.
enum class EnumIntKind : std::uint8_t { U8, I8, U16, I16, U32, I32 };
inline constexpr std::uint8_t enum_int_kind_count = 6;

// An integer of one of the six kinds. The value always fits its kind.
class EnumInt {
  public:
    constexpr EnumInt() = default;
    // Keeps the low bits of `bits` that the kind is wide, zero- or sign-extended by the kind.
    static constexpr EnumInt from_bits(EnumIntKind kind, std::uint32_t bits) {
        EnumInt v;
        v.kind_ = kind;
        switch (kind) {
        case EnumIntKind::U8:
            v.value_ = static_cast<std::uint8_t>(bits);
            break;
        case EnumIntKind::I8:
            v.value_ = static_cast<std::int8_t>(bits);
            break;
        case EnumIntKind::U16:
            v.value_ = static_cast<std::uint16_t>(bits);
            break;
        case EnumIntKind::I16:
            v.value_ = static_cast<std::int16_t>(bits);
            break;
        case EnumIntKind::U32:
            v.value_ = bits;
            break;
        case EnumIntKind::I32:
            v.value_ = static_cast<std::int32_t>(bits);
            break;
        }
        return v;
    }
    static constexpr EnumInt u8(std::uint8_t v) { return from_bits(EnumIntKind::U8, v); }
    static constexpr EnumInt i8(std::int8_t v) {
        return from_bits(EnumIntKind::I8, static_cast<std::uint32_t>(v));
    }
    static constexpr EnumInt u16(std::uint16_t v) { return from_bits(EnumIntKind::U16, v); }
    static constexpr EnumInt i16(std::int16_t v) {
        return from_bits(EnumIntKind::I16, static_cast<std::uint32_t>(v));
    }
    static constexpr EnumInt u32(std::uint32_t v) { return from_bits(EnumIntKind::U32, v); }
    static constexpr EnumInt i32(std::int32_t v) {
        return from_bits(EnumIntKind::I32, static_cast<std::uint32_t>(v));
    }

    constexpr EnumIntKind kind() const noexcept { return kind_; }
    // The number: zero-extended for unsigned kinds, sign-extended for signed ones.
    constexpr std::int64_t value() const noexcept { return value_; }
    // The number as 32 bits, as the class database and object files store it.
    constexpr std::uint32_t bits() const noexcept { return static_cast<std::uint32_t>(value_); }
    // The width of the kind in bytes: 1, 2 or 4.
    constexpr unsigned width() const noexcept { return kind_width(kind_); }
    static constexpr unsigned kind_width(EnumIntKind kind) noexcept {
        return kind <= EnumIntKind::I8 ? 1 : kind <= EnumIntKind::I16 ? 2 : 4;
    }

    friend constexpr bool operator==(const EnumInt&, const EnumInt&) = default;

  private:
    EnumIntKind kind_ = EnumIntKind::I32;
    std::int64_t value_ = 0;
};

// An option's number, or a reference to the option of that name in the same list whose number
// it shares. Only the XML reader makes references; the writer resolves them.
using EnumOptionValue = std::variant<EnumInt, StringPtr>;

struct EnumOption {
    StringPtr name;
    EnumOptionValue value = EnumInt::i32(0);
};

struct EnumDef {
    std::span<const EnumOption> options;
    // Its kind is the kind of the enum's values; its value what a decoded field holds first.
    EnumInt inner_type = EnumInt::u32(0);
    StringPtr name;
    std::uint32_t enum_id = 0;
};

// Known only by its position in the set's list.
struct BitFlagsDef {
    std::span<const EnumOption> options;
    EnumInt inner_type = EnumInt::u32(0);
};

// The kinds of default value, in their order. BitInt comes before Gid here.
enum class DefaultKind : std::uint8_t {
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
    BitInt,
    Gid,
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
};

// A field's default. The alternatives stand in DefaultKind order, so alternatives of the same
// C++ type (String and WString, U64, BitInt and Gid) are told apart by their index.
class DefaultValue {
  public:
    using Storage =
        std::variant<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t,
                     std::int32_t, std::uint64_t, std::int64_t, float, double, bool, std::string,
                     std::string, std::uint64_t, std::uint64_t, Vector3D, PointFloat, PointInt,
                     PointUInt, RectFloat, RectInt, RectUInt, Matrix3x3, SizeInt, SizeFloat,
                     SizeUInt, UUniqueID, Color, EnumInt>;

    template <DefaultKind K>
    using Type = std::variant_alternative_t<static_cast<std::size_t>(K), Storage>;

    template <DefaultKind K, class... Args> static DefaultValue make(Args&&... args) {
        return DefaultValue(
            Storage(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<Args>(args)...));
    }

    DefaultKind kind() const noexcept { return static_cast<DefaultKind>(storage_.index()); }

    // The payload when the value is of kind K, else null.
    template <DefaultKind K> const Type<K>* get() const noexcept {
        return std::get_if<static_cast<std::size_t>(K)>(&storage_);
    }
    template <DefaultKind K> Type<K>* get() noexcept {
        return std::get_if<static_cast<std::size_t>(K)>(&storage_);
    }

    const Storage& storage() const noexcept { return storage_; }

  private:
    explicit DefaultValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

// The kind of default that belongs to a field of this type: the same-named kind, Enum for Enum
// and BitFlags fields, none for the types that carry no default.
std::optional<DefaultKind> default_kind_of(FieldTag tag);

enum class Container : std::uint8_t { Static, Vector, List };
enum class Storage : std::uint8_t { Plain, Pointer, SharedPointer };

struct FieldDef {
    StringPtr name;
    std::optional<DefaultValue> default_value;
    std::uint32_t flags = 0;
    // The hash object files carry for this field.
    std::uint32_t field_id = 0;
    FieldType field_type;
    Storage storage = Storage::Plain;
    Container container = Container::Static;
    // Set only on a field a merge added to a client class from the server side.
    bool server_only = false;
};

struct ClassDef {
    std::span<const FieldDef> fields;
    StringPtr name;
    // 0 when the class has no base.
    std::uint32_t base_id = 0;
    std::uint32_t class_id = 0;
    // Set only on a class a merge took from the server side alone.
    bool server_only = false;
};

// A record while a builder still adds to its list; the set takes it over whole.
struct ClassDraft {
    std::vector<FieldDef> fields;
    StringPtr name;
    std::uint32_t base_id = 0;
    std::uint32_t class_id = 0;
    bool server_only = false;

    // Empty again, with the room of its list kept for the next class.
    void reset() {
        fields.clear();
        name = {};
        base_id = class_id = 0;
        server_only = false;
    }
};

struct EnumDraft {
    std::vector<EnumOption> options;
    EnumInt inner_type = EnumInt::u32(0);
    StringPtr name;
    std::uint32_t enum_id = 0;
};

struct BitFlagsDraft {
    std::vector<EnumOption> options;
    EnumInt inner_type = EnumInt::u32(0);
};

// A complete set of class definitions. Built once by one builder, then only read, shared as
// `std::shared_ptr<const ClassDefs>`. Whatever points at one of its records (a decoded object,
// a Python object) holds a reference to the whole set, so records need no ownership of their own.
//
// The set owns every record flat: the classes, enums and bit-flags definitions each in one list,
// the fields of all classes in a few large blocks, where each class points at its run, and the
// options of all enums and bit-flags definitions likewise. Classes and enums are found through
// seeded indexes by id.
class ClassDefs {
  public:
    // The records filed in an index, in its arbitrary order.
    template <class T> class Indexed {
      public:
        class Iterator {
          public:
            const T& operator*() const noexcept { return (*records_)[*at_]; }
            const T* operator->() const noexcept { return &**this; }
            Iterator& operator++() noexcept {
                ++at_;
                return *this;
            }
            bool operator==(const Iterator& other) const noexcept { return at_ == other.at_; }

          private:
            friend class Indexed;
            Iterator(const std::vector<T>* records, IdIndex::Iterator at)
                : records_(records), at_(at) {}
            const std::vector<T>* records_;
            IdIndex::Iterator at_;
        };

        Iterator begin() const noexcept { return {records_, index_->begin()}; }
        Iterator end() const noexcept { return {records_, index_->end()}; }
        std::size_t size() const noexcept { return index_->size(); }
        bool empty() const noexcept { return size() == 0; }

      private:
        friend class ClassDefs;
        Indexed(const std::vector<T>& records, const IdIndex& index)
            : records_(&records), index_(&index) {}
        const std::vector<T>* records_;
        const IdIndex* index_;
    };

    explicit ClassDefs(Mode mode = Mode::Orvane) : mode_(mode) {}
    ClassDefs(const ClassDefs&) = delete;
    ClassDefs& operator=(const ClassDefs&) = delete;

    Mode mode() const noexcept { return mode_; }
    void set_mode(Mode mode) noexcept { mode_ = mode; }

    StringTable& strings() noexcept { return strings_; }
    const StringTable& strings() const noexcept { return strings_; }
    StringPtr intern(std::string_view text) { return strings_.intern(text); }
    std::optional<std::string_view> name_of(StringPtr ref) const noexcept {
        return strings_.name_of(ref);
    }

    Indexed<ClassDef> classes() const noexcept { return {classes_, class_index_}; }
    Indexed<EnumDef> enums() const noexcept { return {enums_, enum_index_}; }
    std::span<const BitFlagsDef> bit_flags() const noexcept { return bit_flags_; }

    // Building. A run of new fields or options, which the set keeps in place for its whole life:
    // a class or enum inserted later points at it.
    std::span<FieldDef> new_fields(std::size_t count) { return fields_.append(count); }
    std::span<EnumOption> new_options(std::size_t count) { return options_.append(count); }
    // Room for this many records in all, taken from counts a builder has bounded.
    void reserve_classes(std::size_t count);
    void reserve_enums(std::size_t count);
    void reserve_bit_flags(std::size_t count) { bit_flags_.reserve(count); }

    // Replaces a class or enum already there under the same id. The list of the record is a run
    // of this set, or the draft's list, whose records the set takes over.
    void insert_class(const ClassDef& def);
    void insert_class(ClassDraft&& draft);
    void insert_enum(const EnumDef& def);
    void insert_enum(EnumDraft&& draft);
    // Appends a definition; the result is its index, the parameter of a BitFlags field type.
    std::uint32_t add_bit_flags(const BitFlagsDef& def);
    std::uint32_t add_bit_flags(BitFlagsDraft&& draft);

    // Lookups give plain pointers into the set: whoever keeps one keeps the set alive.
    const ClassDef* class_by_id(std::uint32_t id) const noexcept {
        const std::uint32_t* at = class_index_.find(id);
        return at != nullptr ? &classes_[*at] : nullptr;
    }
    const EnumDef* enum_by_id(std::uint32_t id) const noexcept {
        const std::uint32_t* at = enum_index_.find(id);
        return at != nullptr ? &enums_[*at] : nullptr;
    }
    const BitFlagsDef* bit_flags_by_index(std::uint32_t index) const noexcept {
        return index < bit_flags_.size() ? &bit_flags_[index] : nullptr;
    }
    bool has_enum(std::uint32_t id) const noexcept { return enum_index_.find(id) != nullptr; }

  private:
    StringTable strings_;
    RecordBlocks<FieldDef> fields_;
    RecordBlocks<EnumOption> options_;
    // A record replaced under its id is overwritten where it stands.
    std::vector<ClassDef> classes_;
    std::vector<EnumDef> enums_;
    std::vector<BitFlagsDef> bit_flags_;
    IdIndex class_index_;
    IdIndex enum_index_;
    Mode mode_;
};

// The debug form of a name: "None", or Some("...") with the escapes of a debug text.
std::string debug_name(const ClassDefs& defs, StringPtr ref);

} // namespace qz
