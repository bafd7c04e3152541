#pragma once

#include "python/binding/python.hpp"

namespace qz::py {

// The methods `to_json` and `to_xml` of PyQZDynamicClass.
PyMethodDef to_json_method();
PyMethodDef to_xml_method();

} // namespace qz::py
