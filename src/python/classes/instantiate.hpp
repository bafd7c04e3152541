#pragma once

#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <cstdint>
#include <memory>

namespace qz::py {

// A new PyQZDynamicClass of class `class_id` with every field set to its default value.
// Python None, after a warning, when `defs` has no such class; null with the Python error set
// when an attribute is refused or creation fails.
//
// A `Static` class field whose class is already being created further up the same path gives
// None, so classes that contain themselves stop there. Objects nest at most max_object_depth
// deep; a chain of distinct classes deeper than that fails with RecursionError.
Ref instantiate_class(const std::shared_ptr<const PyDefs>& defs, std::uint32_t class_id);

} // namespace qz::py
