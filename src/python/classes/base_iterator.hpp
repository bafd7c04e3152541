#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <memory>

namespace qz::py {

PyTypeObject* base_iterator_type();
// A new BaseIterator that yields the names of the bases of `start`, a class of `defs`.
Ref create_base_iterator(std::shared_ptr<const PyDefs> defs, const ClassDef* start);

} // namespace qz::py
