#pragma once

#include "classes/class_defs.hpp"
#include "core/value_structs.hpp"
#include "objects/unknown_class.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qz {

struct DynamicObject;

// A decoded enum or bit-flags number with the definition it belongs to. The definition lives
// in the set the object was decoded by; the caller of a read holds that set.
struct EnumValue {
    EnumInt value;
    const EnumDef* def = nullptr;
};
struct BitFlagsValue {
    EnumInt value;
    const BitFlagsDef* def = nullptr;
};

// The kinds of decoded value, in their order. The alternatives of ObjectValue::Storage stand in
// this order, so alternatives of one C++ type (String and WString) are told apart by index.
enum class ValueKind : std::uint8_t {
    Null,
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
    Bytes,
    String,
    WString,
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
    Object,
    UnknownClass,
    List,
};

// The decoded value of one field, or one item of a list field.
class ObjectValue {
  public:
    using Storage =
        std::variant<std::monostate, std::uint8_t, std::int8_t, std::uint16_t, std::int16_t,
                     std::uint32_t, std::int32_t, std::uint64_t, std::int64_t, float, double, bool,
                     std::vector<std::uint8_t>, std::string, std::string, Vector3D, PointFloat,
                     PointInt, PointUInt, RectFloat, RectInt, RectUInt, Matrix3x3, SizeInt,
                     SizeFloat, SizeUInt, UUniqueID, Color, EnumValue, BitFlagsValue,
                     std::unique_ptr<DynamicObject>, UnknownClass, std::vector<ObjectValue>>;

    template <ValueKind K>
    using Type = std::variant_alternative_t<static_cast<std::size_t>(K), Storage>;

    ObjectValue() = default;
    template <ValueKind K, class... Args> static ObjectValue make(Args&&... args) {
        ObjectValue v;
        v.storage_.template emplace<static_cast<std::size_t>(K)>(std::forward<Args>(args)...);
        return v;
    }

    ValueKind kind() const noexcept { return static_cast<ValueKind>(storage_.index()); }
    template <ValueKind K> const Type<K>* get() const noexcept {
        return std::get_if<static_cast<std::size_t>(K)>(&storage_);
    }
    template <ValueKind K> Type<K>* get() noexcept {
        return std::get_if<static_cast<std::size_t>(K)>(&storage_);
    }
    Storage& storage() noexcept { return storage_; }
    const Storage& storage() const noexcept { return storage_; }

  private:
    Storage storage_;
};

struct UnknownField {
    std::uint32_t hash = 0;
    std::vector<std::uint8_t> data;
};

// A decoded object: one value per field definition of its class, in definition order, from
// construction on; the reader replaces or extends values but never adds or removes one.
struct DynamicObject {
    const ClassDef* class_def = nullptr;
    std::vector<ObjectValue> values;
    std::vector<UnknownField> unknown_fields;
};

// What reading one object gives: no object (class hash 0, or a file without the magic), an
// object of a class the definitions lack, or a decoded object.
using ReadResult = std::variant<std::monostate, UnknownClass, std::unique_ptr<DynamicObject>>;

} // namespace qz
