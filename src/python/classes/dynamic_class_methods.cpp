/*
 * Gives the Python type of dynamic class objects its methods and its str, repr and iteration
 * slots. Each method first borrows the native DynamicClass from `self`; when that fails it returns
 * null and leaves the Python error in place. It then reads the object's class definition and the
 * shared PyDefs record to answer with names, the base class, field flags or a copy as the base
 * class. Names are the interned str objects cached in PyDefs, or None when the string reference
 * does not resolve. The text and iteration slots work through the instance "__dict__" attribute,
 * so they see what Python code sees.
 */
#include "python/classes/dynamic_class_methods.hpp"

#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/dict_object.hpp"
#include "python/binding/native.hpp"
#include "python/classes/base_iterator.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/classes/field_flags.hpp"
#include "python/export/export_methods.hpp"

namespace qz::py {

namespace {

// The owner name shared by every signature below and by borrow_object.
constexpr const char* owner = "PyQZDynamicClass";

// Empty when `self` is not a native of dynamic_class_type(); callers then return null with the
// error already set.
std::optional<Borrowed<DynamicClass>> borrow_object(PyObject* self) {
    return borrow_native<DynamicClass, NativeWithDict>(self, dynamic_class_type(), owner);
}

// The name as a new reference, None when `ref` does not resolve.
PyObject* name_or_none(const PyDefs& defs, StringPtr ref) {
    // The name stays owned by the PyDefs cache, so an extra reference is taken before it is handed
    // to Python.
    if (PyObject* name = defs.name(ref)) return Ref::borrow(name).release();
    // An invalid UTF-8 name leaves a ValueError pending; only an unresolved reference, which sets
    // no error, becomes None.
    if (PyErr_Occurred()) return nullptr;
    return Ref::borrow(Py_None).release();
}

const ClassDef* base_of(const DynamicClass& obj) {
    const std::uint32_t id = obj.class_def->base_id;
    // A base_id of 0 means there is no base, and an id the table does not know also gives null, so
    // both are reported as "no base".
    return id != 0 ? obj.defs->defs().class_by_id(id) : nullptr;
}

PyObject* flags_or_none(const FieldDef* field) {
    if (field == nullptr) return Ref::borrow(Py_None).release();
    return create_field_flags_object(field->flags).release();
}

struct ClassName {
    static constexpr Signature signature{owner, "class_name", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<ClassName>) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        return name_or_none(*(*obj)->defs, (*obj)->class_def->name);
    }
};

struct BaseName {
    static constexpr Signature signature{owner, "base_name", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<BaseName>) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        const ClassDef* base = base_of(**obj);
        if (base == nullptr) return Ref::borrow(Py_None).release();
        return name_or_none(*(*obj)->defs, base->name);
    }
};

// Builds a new object of the base class and copies into it, by attribute name, each field the base
// declares, so the derived class's own fields are dropped.
struct IntoBase {
    static constexpr Signature signature{owner, "into_base", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<IntoBase>) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        const ClassDef* base = base_of(**obj);
        if (base == nullptr) return Ref::borrow(Py_None).release();
        const PyDefs& defs = *(*obj)->defs;
        Ref view = create_dynamic_class_object((*obj)->defs, base);
        if (!view) return nullptr;
        for (const FieldDef& field : base->fields) {
            PyObject* name = defs.name(field.name);
            if (name == nullptr) {
                if (PyErr_Occurred()) return nullptr;
                continue; // as at creation: a nameless field has no attribute
            }
            // Ordinary attribute lookup copies the current value, including one Python code has
            // replaced; a missing attribute raises AttributeError and ends the call.
            Ref value(PyObject_GetAttr(self, name));
            if (!value || !set_attribute(view.get(), name, value.get())) return nullptr;
        }
        return view.release();
    }
};

// The attribute "__unknownfields__", by ordinary lookup.
Ref unknown_fields_of(PyObject* self) {
    // The borrow check makes a non-dynamic `self` fail in the same way as the other methods.
    if (!borrow_object(self)) return Ref();
    PyObject* name = unknown_fields_name();
    return Ref(name != nullptr ? PyObject_GetAttr(self, name) : nullptr);
}

struct HasUnknownFields {
    static constexpr Signature signature{owner, "has_unknown_fields", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<HasUnknownFields>) {
        Ref fields = unknown_fields_of(self);
        if (!fields) return nullptr;
        // Python code may have replaced the attribute with any object, so it is checked before its
        // size is read.
        if (!PyDict_Check(fields.get())) return raise_conversion(fields.get(), "PyDict");
        return new_bool(PyDict_Size(fields.get()) != 0);
    }
};

struct UnknownFields {
    static constexpr Signature signature{owner, "unknown_fields", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<UnknownFields>) {
        // Unlike has_unknown_fields, this returns whatever the attribute holds without checking
        // its type.
        return unknown_fields_of(self).release();
    }
};

constexpr Param field_name_params[] = {{"field_name"}};

struct FieldFlagsOf {
    static constexpr Signature signature{owner, "field_flags", field_name_params, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<FieldFlagsOf> args) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        auto text = argument<0>(args, to_text);
        if (!text) return nullptr;
        // A text that is not in the string table cannot name any field, so it gives None at once.
        const auto ref = (*obj)->defs->defs().strings().find(*text);
        if (!ref) return flags_or_none(nullptr);
        // Only the class's own fields are searched, not those of its base, and the first field
        // whose string reference matches wins.
        for (const FieldDef& field : (*obj)->class_def->fields)
            if (field.name == *ref) return flags_or_none(&field);
        return flags_or_none(nullptr);
    }
};

constexpr Param field_index_params[] = {{"field_index"}};

struct FieldFlagsByIndex {
    static constexpr Signature signature{owner, "field_flags_by_index", field_index_params,
                                         CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<FieldFlagsByIndex> args) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        auto index = argument<0>(args, to_integer<std::uint32_t>);
        if (!index) return nullptr;
        const auto& fields = (*obj)->class_def->fields;
        // An index past the end gives None: with 3 fields, index 3 gives None and index 2 gives
        // the last field's flags.
        return flags_or_none(*index < fields.size() ? &fields[*index] : nullptr);
    }
};

struct IsKnown {
    static constexpr Signature signature{owner, "is_known", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<IsKnown>) {
        if (!borrow_object(self)) return nullptr;
        // True for every object that passes the borrow check.
        return new_bool(true);
    }
};

struct BaseClassIter {
    static constexpr Signature signature{owner, "base_class_iter", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<BaseClassIter>) {
        auto obj = borrow_object(self);
        if (!obj) return nullptr;
        return create_base_iterator((*obj)->defs, (*obj)->class_def).release();
    }
};

// The texts and the iteration are those of the instance dictionary, fetched as "__dict__"
// is fetched from Python.
Ref instance_dict_attribute(PyObject* self) {
    return Ref(PyObject_GetAttrString(self, "__dict__"));
}

PyObject* str(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        Ref dict = instance_dict_attribute(self);
        return dict ? PyObject_Str(dict.get()) : nullptr;
    });
}

PyObject* repr(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        Ref dict = instance_dict_attribute(self);
        return dict ? PyObject_Repr(dict.get()) : nullptr;
    });
}

PyObject* iter(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        Ref dict = instance_dict_attribute(self);
        // Iteration yields (name, value) pairs from items(), unlike a plain dict, which yields
        // only keys.
        Ref items(dict ? PyObject_CallMethod(dict.get(), "items", nullptr) : nullptr);
        return items ? PyObject_GetIter(items.get()) : nullptr;
    });
}

} // namespace

std::vector<PyType_Slot> dynamic_class_slots() {
    // Static because the type keeps a pointer to this table for its whole life; the all-null entry
    // ends the table.
    static PyMethodDef methods[] = {method_def<ClassName>(),
                                    method_def<BaseName>(),
                                    method_def<IntoBase>(),
                                    method_def<HasUnknownFields>(),
                                    method_def<UnknownFields>(),
                                    method_def<FieldFlagsOf>(),
                                    method_def<FieldFlagsByIndex>(),
                                    method_def<IsKnown>(),
                                    method_def<BaseClassIter>(),
                                    to_json_method(),
                                    to_xml_method(),
                                    {nullptr, nullptr, 0, nullptr}};
    return {
        {Py_tp_methods, methods},
        {Py_tp_str, reinterpret_cast<void*>(str)},
        {Py_tp_repr, reinterpret_cast<void*>(repr)},
        {Py_tp_iter, reinterpret_cast<void*>(iter)},
    };
}

} // namespace qz::py
