/*
 * Builds the values a decoded object's fields start with before their records are read.
 * `starting_value` chooses by container, then by field tag. Non-static fields start as empty
 * lists. Number, text and struct types take the field's default when it is of the matching kind,
 * and otherwise a default-made value. Enum and bit-flags fields start from their definition, or
 * I32 0 when the definitions lack it. Class, unknown and skipped types get an empty value.
 * `starting_object` makes one value per field in field order. `build_default_values` first warns
 * about each static field of unknown type.
 */
#include "objects/default_values.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace qz {

namespace {

// The same-named value kind, from the field's default when it is of that kind.
template <ValueKind V, DefaultKind D> ObjectValue from_default(const FieldDef& field) {
    // `get<D>` yields null when the default is of another kind; e.g. a U16 field carrying a U32
    // default falls through to the default-made U16.
    if (field.default_value)
        if (const auto* v = field.default_value->get<D>()) return ObjectValue::make<V>(*v);
    return ObjectValue::make<V>();
}

ObjectValue enum_start(const EnumDef* def) {
    // A missing definition gives a plain I32 0 instead of an enum value.
    if (def == nullptr) return ObjectValue::make<ValueKind::I32>(0);
    // The value keeps the definition's address, so it refers into `defs`.
    return ObjectValue::make<ValueKind::Enum>(EnumValue{def->inner_type, def});
}

ObjectValue bit_flags_start(const BitFlagsDef* def) {
    if (def == nullptr) return ObjectValue::make<ValueKind::I32>(0);
    return ObjectValue::make<ValueKind::BitFlags>(BitFlagsValue{def->inner_type, def});
}

} // namespace

ObjectValue starting_value(const FieldDef& field, const ClassDefs& defs) {
    using V = ValueKind;
    using D = DefaultKind;
    // Any container other than Static gives an empty list, whatever the element type.
    if (field.container != Container::Static) return ObjectValue::make<V::List>();
    switch (field.field_type.tag) {
    case FieldTag::U8:
        return from_default<V::U8, D::U8>(field);
    case FieldTag::I8:
        return from_default<V::I8, D::I8>(field);
    case FieldTag::U16:
        return from_default<V::U16, D::U16>(field);
    case FieldTag::I16:
        return from_default<V::I16, D::I16>(field);
    case FieldTag::U32:
        return from_default<V::U32, D::U32>(field);
    case FieldTag::I32:
        return from_default<V::I32, D::I32>(field);
    case FieldTag::U64:
        return from_default<V::U64, D::U64>(field);
    case FieldTag::I64:
        return from_default<V::I64, D::I64>(field);
    case FieldTag::F32:
        return from_default<V::F32, D::F32>(field);
    case FieldTag::F64:
        return from_default<V::F64, D::F64>(field);
    case FieldTag::Bool:
        return from_default<V::Bool, D::Bool>(field);
    case FieldTag::String:
        return from_default<V::String, D::String>(field);
    case FieldTag::WString:
        return from_default<V::WString, D::WString>(field);
    case FieldTag::Gid:
        // Gid and BitInt are held as U64 values but take defaults of their own kinds.
        return from_default<V::U64, D::Gid>(field);
    case FieldTag::BitInt:
        return from_default<V::U64, D::BitInt>(field);
    case FieldTag::Vector3D:
        return from_default<V::Vector3D, D::Vector3D>(field);
    case FieldTag::PointFloat:
        return from_default<V::PointFloat, D::PointFloat>(field);
    case FieldTag::PointInt:
        return from_default<V::PointInt, D::PointInt>(field);
    case FieldTag::PointUInt:
        return from_default<V::PointUInt, D::PointUInt>(field);
    case FieldTag::RectFloat:
        return from_default<V::RectFloat, D::RectFloat>(field);
    case FieldTag::RectInt:
        return from_default<V::RectInt, D::RectInt>(field);
    case FieldTag::RectUInt:
        return from_default<V::RectUInt, D::RectUInt>(field);
    case FieldTag::Matrix3x3:
        return from_default<V::Matrix3x3, D::Matrix3x3>(field);
    case FieldTag::SizeInt:
        return from_default<V::SizeInt, D::SizeInt>(field);
    case FieldTag::SizeFloat:
        return from_default<V::SizeFloat, D::SizeFloat>(field);
    case FieldTag::SizeUInt:
        return from_default<V::SizeUInt, D::SizeUInt>(field);
    case FieldTag::UUniqueID:
        return from_default<V::UUniqueID, D::UUniqueID>(field);
    case FieldTag::Color:
        return from_default<V::Color, D::Color>(field);
    // The field's own default is never consulted here: a decoded value starts from the
    // definition's.
    case FieldTag::Enum:
        return enum_start(defs.enum_by_id(field.field_type.first));
    case FieldTag::BitFlags:
        return bit_flags_start(defs.bit_flags_by_index(field.field_type.first));
    case FieldTag::Unknown:
    case FieldTag::Class:
    case FieldTag::SerializeMap:
    case FieldTag::SerializePair:
    case FieldTag::TessikNameIndices:
        // These types hold no value of their own, so they start empty.
        return {};
    }
    // Reached only for a tag outside the listed enumerators.
    return {};
}

std::unique_ptr<DynamicObject> starting_object(const ClassDef& class_def, const ClassDefs& defs) {
    auto object = std::make_unique<DynamicObject>();
    // The object keeps the address of `class_def`.
    object->class_def = &class_def;
    object->values.reserve(class_def.fields.size());
    // Pushed in field order, so `values[i]` belongs to `fields[i]`.
    for (const FieldDef& field : class_def.fields)
        object->values.push_back(starting_value(field, defs));
    return object;
}

std::unique_ptr<DynamicObject> build_default_values(const ClassDef& class_def,
                                                    const ClassDefs& defs) {
    // Only static fields are warned about; list fields of unknown type pass without a warning.
    for (const FieldDef& field : class_def.fields)
        if (field.container == Container::Static && field.field_type.tag == FieldTag::Unknown)
            QZ_LOG(log::Level::Warn, log::target::deserialize,
                   str_cat("Found a unknown field type with name: ", debug_name(defs, field.name)));
    return starting_object(class_def, defs);
}

} // namespace qz
