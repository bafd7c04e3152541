/*
 * Converts an already decoded object tree into Python values. convert_read_result picks the kind
 * of result. convert_dynamic_object makes the object and assigns each named field in definition
 * order, then the unknown-fields dict. convert_value dispatches on the value kind and recurses
 * through lists and nested objects. Each step returns a null Ref at the first failure with the
 * Python error left set; the Refs free whatever was built so far. Lists, nested objects and
 * UnknownClass payloads are moved out of the tree as they are converted.
 */
#include "python/reading/read_convert.hpp"

#include "python/binding/collector_pause.hpp"
#include "python/binding/errors.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/enum_value.hpp"
#include "python/classes/unknown_class.hpp"

namespace qz::py {

namespace {

using V = ValueKind;

// An empty vector gives an empty bytes object.
Ref bytes_object(const std::vector<std::uint8_t>& data) {
    return Ref(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                         static_cast<Py_ssize_t>(data.size())));
}

Ref text_object(const std::string& text) {
    // Every text here is valid UTF-8: checked, made from UTF-16, or ASCII.
    return Ref(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

// The list is made at full length and each slot is then filled by PyList_SetItem, which takes over
// the item's reference, hence release(). When an item fails, the Ref frees the list together with
// the items already set.
Ref list_object(const std::shared_ptr<const PyDefs>& defs, std::vector<ObjectValue>& items) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Ref item = convert_value(defs, items[i]);
        if (!item) return Ref();
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

} // namespace

// Scalar and geometric kinds go through scalar_object for their kind. Bytes and both string kinds
// copy their data. Enum and BitFlags values resolve through the definition set. Objects,
// UnknownClass values and lists give up their contents.
Ref convert_value(const std::shared_ptr<const PyDefs>& defs, ObjectValue& value) {
    switch (value.kind()) {
    case V::Null:
        return Ref::borrow(Py_None);
    case V::U8:
        return scalar_object<V::U8>(*value.get<V::U8>());
    case V::I8:
        return scalar_object<V::I8>(*value.get<V::I8>());
    case V::U16:
        return scalar_object<V::U16>(*value.get<V::U16>());
    case V::I16:
        return scalar_object<V::I16>(*value.get<V::I16>());
    case V::U32:
        return scalar_object<V::U32>(*value.get<V::U32>());
    case V::I32:
        return scalar_object<V::I32>(*value.get<V::I32>());
    case V::U64:
        return scalar_object<V::U64>(*value.get<V::U64>());
    case V::I64:
        return scalar_object<V::I64>(*value.get<V::I64>());
    case V::F32:
        return scalar_object<V::F32>(*value.get<V::F32>());
    case V::F64:
        return scalar_object<V::F64>(*value.get<V::F64>());
    case V::Bool:
        return scalar_object<V::Bool>(*value.get<V::Bool>());
    case V::Bytes:
        return bytes_object(*value.get<V::Bytes>());
    case V::String:
        return text_object(*value.get<V::String>());
    case V::WString:
        return text_object(*value.get<V::WString>());
    case V::Vector3D:
        return scalar_object<V::Vector3D>(*value.get<V::Vector3D>());
    case V::PointFloat:
        return scalar_object<V::PointFloat>(*value.get<V::PointFloat>());
    case V::PointInt:
        return scalar_object<V::PointInt>(*value.get<V::PointInt>());
    case V::PointUInt:
        return scalar_object<V::PointUInt>(*value.get<V::PointUInt>());
    case V::RectFloat:
        return scalar_object<V::RectFloat>(*value.get<V::RectFloat>());
    case V::RectInt:
        return scalar_object<V::RectInt>(*value.get<V::RectInt>());
    case V::RectUInt:
        return scalar_object<V::RectUInt>(*value.get<V::RectUInt>());
    case V::Matrix3x3:
        return scalar_object<V::Matrix3x3>(*value.get<V::Matrix3x3>());
    case V::SizeInt:
        return scalar_object<V::SizeInt>(*value.get<V::SizeInt>());
    case V::SizeFloat:
        return scalar_object<V::SizeFloat>(*value.get<V::SizeFloat>());
    case V::SizeUInt:
        return scalar_object<V::SizeUInt>(*value.get<V::SizeUInt>());
    case V::UUniqueID:
        return scalar_object<V::UUniqueID>(*value.get<V::UUniqueID>());
    case V::Color:
        return scalar_object<V::Color>(*value.get<V::Color>());
    case V::Enum: {
        const EnumValue& e = *value.get<V::Enum>();
        return option_value(*defs, *e.def, e.value);
    }
    case V::BitFlags: {
        const BitFlagsValue& b = *value.get<V::BitFlags>();
        return option_value(*defs, *b.def, b.value);
    }
    case V::Object:
        return convert_dynamic_object(defs, **value.get<V::Object>());
    case V::UnknownClass:
        return create_unknown_class_object(std::move(*value.get<V::UnknownClass>()));
    case V::List:
        return list_object(defs, *value.get<V::List>());
    }
    // Only a kind outside the listed cases reaches here, and it becomes None.
    return Ref::borrow(Py_None);
}

namespace {

// For example, fields with hashes 7, 9, 7 give the keys 7 then 9, and key 7 holds the third
// field's bytes.
Ref unknown_fields_dict(const std::vector<UnknownField>& fields) {
    Ref dict(PyDict_New());
    if (!dict) return dict;
    // A hash met again keeps its first place and takes the later data, as a dict does.
    for (const UnknownField& field : fields) {
        Ref hash(PyLong_FromUnsignedLong(field.hash));
        Ref data = bytes_object(field.data);
        // A failed allocation or insert anywhere drops the whole dict.
        if (!hash || !data || PyDict_SetItem(dict.get(), hash.get(), data.get()) != 0) return Ref();
    }
    return dict;
}

} // namespace

Ref convert_dynamic_object(const std::shared_ptr<const PyDefs>& defs, DynamicObject& object) {
    Ref result = create_dynamic_class_object(defs, object.class_def);
    if (!result) return result;
    const auto& fields = object.class_def->fields;
    // Only the fields that both the class and the object have are assigned. A class of 5 fields
    // with 3 decoded values gets the first 3, and a class of 3 fields with 5 values ignores the
    // last 2.
    const std::size_t n = std::min<std::size_t>(fields.size(), object.values.size());
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* name = defs->name(fields[i].name);
        // A null name with no error set means the field has no usable name and is skipped. With an
        // error set, making the name failed and the conversion stops.
        if (name == nullptr) {
            if (PyErr_Occurred()) return Ref();
            continue; // a nameless field has no attribute to hold it
        }
        Ref value = convert_value(defs, object.values[i]);
        if (!value || !set_attribute(result.get(), name, value.get())) return Ref();
    }
    // "__unknownfields__" is assigned even when the object had no unknown fields, as an empty
    // dict.
    PyObject* unknown_name = unknown_fields_name();
    Ref unknown = unknown_fields_dict(object.unknown_fields);
    if (unknown_name == nullptr || !unknown ||
        !set_attribute(result.get(), unknown_name, unknown.get()))
        return Ref();
    return result;
}

Ref convert_read_result(const std::shared_ptr<const PyDefs>& defs, ReadResult&& result) {
    // Attribute assignment, value objects and dicts run no Python code here.
    const CollectorPause pause;
    if (auto* object = std::get_if<std::unique_ptr<DynamicObject>>(&result))
        return convert_dynamic_object(defs, **object);
    if (auto* unknown = std::get_if<UnknownClass>(&result))
        return create_unknown_class_object(std::move(*unknown));
    // A result holding neither an object nor an UnknownClass becomes None.
    return Ref::borrow(Py_None);
}

} // namespace qz::py
