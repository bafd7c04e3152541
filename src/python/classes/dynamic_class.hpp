#pragma once

// src/python/classes: the Python classes of the object model and what they share: the loaded
// definition set with its names made once (py_defs), the per-class dictionaries that new
// objects copy (attribute_plan, creation_plan), DynamicClassTable and creation with default
// values (instantiate, default_objects), PyQZDynamicClass and BaseIterator, UnknownClass, Mode,
// FieldFlags and the value classes.

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <memory>
#include <optional>

namespace qz::py {

// What a PyQZDynamicClass holds besides its instance dictionary. `class_def` is a class of
// `defs`, which keeps it alive.
struct DynamicClass {
    std::shared_ptr<const PyDefs> defs;
    const ClassDef* class_def = nullptr;
};

PyTypeObject* dynamic_class_type();

// A new PyQZDynamicClass of `class_def` (a class of `defs`) with `dict` as its instance
// dictionary, a new empty one when null; null with the Python error set when it cannot be
// allocated.
Ref create_dynamic_class_object(std::shared_ptr<const PyDefs> defs, const ClassDef* class_def,
                                Ref dict = Ref());

// The held value of an object known to be a PyQZDynamicClass.
const DynamicClass& dynamic_class_of(PyObject* obj) noexcept;

// The interned str "__unknownfields__", borrowed; null with the Python error set only when it
// cannot be made.
PyObject* unknown_fields_name();

// Sets attribute `name` (a str) of `obj` with the outcome of PyObject_SetAttr. For a
// PyQZDynamicClass and a name that no data descriptor of its type claims (every name but
// "__class__", "__dict__" and the like), that outcome is an entry of the instance dictionary,
// so the value goes straight there. False with the Python error set when refused.
bool set_attribute(PyObject* obj, PyObject* name, PyObject* value);

// Whether reading attribute `name` (a str) of a PyQZDynamicClass gives the entry of that name
// of its instance dictionary, when there is one: true for every name that no data descriptor
// of the type claims. Nothing, with the Python error set, when that cannot be told.
std::optional<bool> reads_from_dict(PyObject* name);

} // namespace qz::py
