#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"

#include <memory>

namespace qz::py {

// What a DynamicClassTable holds: the loaded set, shared with every reader and object made
// from it.
struct ClassTable {
    std::shared_ptr<const ClassDefs> defs;
};

PyTypeObject* class_table_type();
// Moves `defs` into a new table; null with the Python error set when allocation fails.
Ref create_class_table_object(std::shared_ptr<const ClassDefs> defs);
// The set of a table, or the conversion TypeError naming "DynamicClassTable".
std::shared_ptr<const ClassDefs> extract_class_defs(PyObject* obj);

} // namespace qz::py
