#include "python/classes/default_objects.hpp"

#include "objects/field_traits.hpp"
#include "python/classes/enum_value.hpp"
#include "python/classes/value_classes.hpp"

#include <string>
#include <type_traits>

namespace qz::py {

namespace {

// The types whose fields start as a new empty container.
template <class Row> constexpr bool starts_as_dict = Row::tag == FieldTag::SerializeMap;
template <class Row> constexpr bool starts_as_list = Row::tag == FieldTag::TessikNameIndices;

template <class Row> constexpr bool shared_value() {
    constexpr FieldCategory c = Row::category;
    if constexpr (c == FieldCategory::Struct || c == FieldCategory::Object) return false;
    return !starts_as_dict<Row> && !starts_as_list<Row>;
}

// The field's default when it is of kind K, else null.
template <DefaultKind K> const DefaultValue::Type<K>* default_of(const FieldDef& field) {
    return field.default_value ? field.default_value->get<K>() : nullptr;
}

// The field's default when it is of kind K, else the kind's zero.
template <DefaultKind K> DefaultValue::Type<K> default_or_zero(const FieldDef& field) {
    const auto* value = default_of<K>(field);
    return value != nullptr ? *value : DefaultValue::Type<K>{};
}

template <class T> Ref int_object(T value) {
    if constexpr (std::is_signed_v<T>)
        return Ref(PyLong_FromLongLong(value));
    else
        return Ref(PyLong_FromUnsignedLongLong(value));
}

template <DefaultKind K> Ref text(const FieldDef& field) {
    const std::string* value = default_of<K>(field);
    if (value == nullptr) return Ref(PyUnicode_FromStringAndSize("", 0));
    return Ref(
        PyUnicode_DecodeUTF8(value->data(), static_cast<Py_ssize_t>(value->size()), nullptr));
}

// Enum and bit-flags fields start from the field's Enum default and are named by their own
// definition; without a definition they are the field's plain U32 or I32 default.
template <class Row> Ref option(const PyDefs& defs, const FieldDef& field) {
    const EnumInt* given = default_of<DefaultKind::Enum>(field);
    const EnumInt target = given != nullptr ? *given : EnumInt::i32(0);
    if (const auto* def = Row::find(defs.defs(), field.field_type))
        return option_value(defs, *def, target);
    if (const auto* u = default_of<DefaultKind::U32>(field)) return int_object(*u);
    if (const auto* i = default_of<DefaultKind::I32>(field)) return int_object(*i);
    return int_object(0);
}

} // namespace

bool default_is_shared(const FieldDef& field) noexcept {
    if (field.container != Container::Static) return false;
    return visit_field_tag(field.field_type.tag,
                           [](auto row) { return shared_value<decltype(row)>(); });
}

Ref default_object(const PyDefs& defs, const FieldDef& field) {
    if (field.container != Container::Static) return Ref(PyList_New(0));
    return visit_field_tag(field.field_type.tag, [&](auto row) -> Ref {
        using Row = decltype(row);
        constexpr FieldCategory c = Row::category;
        if constexpr (c == FieldCategory::Integer) {
            return int_object(default_or_zero<*Row::default_kind>(field));
        } else if constexpr (c == FieldCategory::Float) {
            return Ref(PyFloat_FromDouble(
                static_cast<double>(default_or_zero<*Row::default_kind>(field))));
        } else if constexpr (c == FieldCategory::Bool) {
            return Ref(PyBool_FromLong(default_or_zero<*Row::default_kind>(field)));
        } else if constexpr (c == FieldCategory::String || c == FieldCategory::WString) {
            return text<*Row::default_kind>(field);
        } else if constexpr (c == FieldCategory::Struct) {
            return create_value_object(default_or_zero<*Row::default_kind>(field));
        } else if constexpr (c == FieldCategory::Option) {
            return option<Row>(defs, field);
        } else if constexpr (starts_as_dict<Row>) {
            return Ref(PyDict_New());
        } else if constexpr (starts_as_list<Row>) {
            return Ref(PyList_New(0));
        } else {
            // Unknown and SerializePair hold nothing; a nested object is its creator's to make.
            return Ref::borrow(Py_None);
        }
    });
}

} // namespace qz::py
