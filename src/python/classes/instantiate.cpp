#include "python/classes/instantiate.hpp"

#include "core/limits.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/recursion_guard.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/enum_value.hpp"
#include "python/classes/value_classes.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace qz::py {

namespace {

using K = DefaultKind;

template <K Kind> const DefaultValue::Type<Kind>* default_of(const FieldDef& field) {
    return field.default_value ? field.default_value->get<Kind>() : nullptr;
}

Ref none() {
    return Ref::borrow(Py_None);
}

template <class T> Ref int_object(T value) {
    if constexpr (std::is_signed_v<T>)
        return Ref(PyLong_FromLongLong(value));
    else
        return Ref(PyLong_FromUnsignedLongLong(value));
}

// An integer field: its own kind of default, else 0.
template <K Kind> Ref integer(const FieldDef& field) {
    const auto* value = default_of<Kind>(field);
    return int_object(value != nullptr ? *value : DefaultValue::Type<Kind>{});
}

template <K Kind> Ref floating(const FieldDef& field) {
    const auto* value = default_of<Kind>(field);
    return Ref(PyFloat_FromDouble(value != nullptr ? static_cast<double>(*value) : 0.0));
}

template <K Kind> Ref text(const FieldDef& field) {
    const std::string* value = default_of<Kind>(field);
    if (value == nullptr) return Ref(PyUnicode_FromStringAndSize("", 0));
    return Ref(
        PyUnicode_DecodeUTF8(value->data(), static_cast<Py_ssize_t>(value->size()), nullptr));
}

template <K Kind> Ref value_struct(const FieldDef& field) {
    const auto* value = default_of<Kind>(field);
    return create_value_object(value != nullptr ? *value : DefaultValue::Type<Kind>{});
}

// Enum and bit-flags fields start from the field's Enum default and are named by their own
// definition; without a definition they are the field's plain U32 or I32 default.
Ref enum_field(const PyDefs& defs, const FieldDef& field) {
    const EnumInt* given = default_of<K::Enum>(field);
    const EnumInt target = given != nullptr ? *given : EnumInt::i32(0);
    const ClassDefs& set = defs.defs();
    if (field.field_type.tag == FieldTag::Enum) {
        if (const EnumDef* def = set.enum_by_id(field.field_type.first))
            return option_value(defs, *def, target);
    } else if (const BitFlagsDef* def = set.bit_flags_by_index(field.field_type.first)) {
        return option_value(defs, *def, target);
    }
    if (const auto* u = default_of<K::U32>(field)) return int_object(*u);
    if (const auto* i = default_of<K::I32>(field)) return int_object(*i);
    return int_object(0);
}

// Fields that hold a full 64-bit id are named without their ".m_full" part.
bool is_id_field(const FieldDef& field) {
    return field.container == Container::Static &&
           (field.field_type.tag == FieldTag::U64 || field.field_type.tag == FieldTag::Gid);
}

class Instantiator {
  public:
    explicit Instantiator(const std::shared_ptr<const PyDefs>& defs) : defs_(defs) {}

    Ref object(std::uint32_t class_id) {
        const ClassDef* def = defs_->defs().class_by_id(class_id);
        if (def == nullptr) {
            QZ_LOG(log::Level::Warn, log::target::python,
                   str_cat("Failed to find class with ", class_id));
            return none();
        }
        if (std::find(path_.begin(), path_.end(), def) != path_.end()) return none();
        if (path_.size() == max_object_depth) {
            raise_message(PyExc_RecursionError,
                          str_cat("objects nest deeper than ", max_object_depth,
                                  " levels while creating an object with its defaults"));
            return Ref();
        }
        RecursionGuard guard(" while creating an object with its defaults");
        if (!guard) return Ref();
        path_.push_back(def);
        Ref obj = fill(*def);
        path_.pop_back();
        return obj;
    }

  private:
    Ref fill(const ClassDef& def) {
        Ref obj = create_dynamic_class_object(defs_, &def);
        if (!obj) return obj;
        for (const FieldDef& field : def.fields) {
            PyObject* name =
                is_id_field(field) ? defs_->id_field_name(field.name) : defs_->name(field.name);
            if (name == nullptr) {
                if (PyErr_Occurred()) return Ref();
                continue; // a field without a name has no attribute to set
            }
            Ref value = field_value(field);
            if (!value || !set_attribute(obj.get(), name, value.get())) return Ref();
        }
        return obj;
    }

    Ref field_value(const FieldDef& field) {
        if (field.container != Container::Static) return Ref(PyList_New(0));
        switch (field.field_type.tag) {
        case FieldTag::U8:
            return integer<K::U8>(field);
        case FieldTag::I8:
            return integer<K::I8>(field);
        case FieldTag::U16:
            return integer<K::U16>(field);
        case FieldTag::I16:
            return integer<K::I16>(field);
        case FieldTag::U32:
            return integer<K::U32>(field);
        case FieldTag::I32:
            return integer<K::I32>(field);
        case FieldTag::U64:
            return integer<K::U64>(field);
        case FieldTag::I64:
            return integer<K::I64>(field);
        case FieldTag::Gid:
            return integer<K::Gid>(field);
        case FieldTag::BitInt:
            return integer<K::BitInt>(field);
        case FieldTag::F32:
            return floating<K::F32>(field);
        case FieldTag::F64:
            return floating<K::F64>(field);
        case FieldTag::Bool: {
            const bool* value = default_of<K::Bool>(field);
            return Ref(PyBool_FromLong(value != nullptr && *value));
        }
        case FieldTag::String:
            return text<K::String>(field);
        case FieldTag::WString:
            return text<K::WString>(field);
        case FieldTag::Vector3D:
            return value_struct<K::Vector3D>(field);
        case FieldTag::PointFloat:
            return value_struct<K::PointFloat>(field);
        case FieldTag::PointInt:
            return value_struct<K::PointInt>(field);
        case FieldTag::PointUInt:
            return value_struct<K::PointUInt>(field);
        case FieldTag::RectFloat:
            return value_struct<K::RectFloat>(field);
        case FieldTag::RectInt:
            return value_struct<K::RectInt>(field);
        case FieldTag::RectUInt:
            return value_struct<K::RectUInt>(field);
        case FieldTag::Matrix3x3:
            return value_struct<K::Matrix3x3>(field);
        case FieldTag::SizeInt:
            return value_struct<K::SizeInt>(field);
        case FieldTag::SizeFloat:
            return value_struct<K::SizeFloat>(field);
        case FieldTag::SizeUInt:
            return value_struct<K::SizeUInt>(field);
        case FieldTag::UUniqueID:
            return value_struct<K::UUniqueID>(field);
        case FieldTag::Color:
            return value_struct<K::Color>(field);
        case FieldTag::Enum:
        case FieldTag::BitFlags:
            return enum_field(*defs_, field);
        case FieldTag::Class:
            return object(field.field_type.first);
        case FieldTag::SerializeMap:
            return Ref(PyDict_New());
        case FieldTag::TessikNameIndices:
            return Ref(PyList_New(0));
        case FieldTag::SerializePair:
        case FieldTag::Unknown:
            return none();
        }
        return none();
    }

    const std::shared_ptr<const PyDefs>& defs_;
    // The classes being created, from the root down to the current one.
    std::vector<const ClassDef*> path_;
};

} // namespace

Ref instantiate_class(const std::shared_ptr<const PyDefs>& defs, std::uint32_t class_id) {
    return Instantiator(defs).object(class_id);
}

} // namespace qz::py
