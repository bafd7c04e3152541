#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// The pretty JSON text of a PyQZDynamicClass and every object nested in it, as a new str; null
// with the Python error set when the export stops.
PyObject* dynamic_class_to_json(PyObject* obj);

} // namespace qz::py
