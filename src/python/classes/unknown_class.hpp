#pragma once

#include "objects/unknown_class.hpp"
#include "python/binding/ref.hpp"

#include <optional>

namespace qz::py {

PyTypeObject* unknown_class_type();
Ref create_unknown_class_object(UnknownClass value);
// A copy of the held bytes and class id, or the conversion TypeError naming "UnknownClass".
std::optional<UnknownClass> extract_unknown_class(PyObject* obj);

} // namespace qz::py
