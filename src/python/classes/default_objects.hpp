#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

namespace qz::py {

// Whether every object created with its defaults may hold one and the same value of this
// field: a value that cannot change (a number, a text, an option name, None) and whose making
// has no effect of its own.
bool default_is_shared(const FieldDef& field) noexcept;

// The value a field of an object created with its defaults starts with, made anew: a new empty
// list for a field holding many, else by its type, from its default when that is of the kind
// paired with the type. Not for a single nested object (a `Static` field of type Class), which
// only the creation of the whole object can make. Null with the Python error set when it
// cannot be made.
Ref default_object(const PyDefs& defs, const FieldDef& field);

// Whether `field` holds a single nested object.
inline bool holds_object(const FieldDef& field) noexcept {
    return field.container == Container::Static && field.field_type.tag == FieldTag::Class;
}

} // namespace qz::py
