#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// The indented XML document of a PyQZDynamicClass and every object nested in it, as a new
// str; null with the Python error set when the export stops.
PyObject* dynamic_class_to_xml(PyObject* obj);

} // namespace qz::py
