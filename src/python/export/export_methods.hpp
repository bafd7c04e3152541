#pragma once

// src/python/export: `to_json` and `to_xml` of PyQZDynamicClass. Both walk an object's class
// definition and read each field back through Python attribute access (export_common), then
// render it by its field type (json_export, xml_export).

#include "python/binding/python.hpp"

namespace qz::py {

// The methods `to_json` and `to_xml` of PyQZDynamicClass.
PyMethodDef to_json_method();
PyMethodDef to_xml_method();

} // namespace qz::py
