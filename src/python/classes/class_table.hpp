#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <memory>

namespace qz::py {

// What a DynamicClassTable holds: the loaded set with its Python names, shared with every
// reader and object made from it.
struct ClassTable {
    std::shared_ptr<const PyDefs> defs;
};

PyTypeObject* class_table_type();
// Moves `defs` into a new table; null with the Python error set when allocation fails.
Ref create_class_table_object(std::shared_ptr<const ClassDefs> defs);
// The record of a table, or null with the conversion TypeError naming "DynamicClassTable".
std::shared_ptr<const PyDefs> extract_py_defs(PyObject* table);

} // namespace qz::py
