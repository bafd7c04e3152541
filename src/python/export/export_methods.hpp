#pragma once

// src/python/export: `to_json` and `to_xml` of PyQZDynamicClass. Both walk an object's class
// definition and read each field back through Python attribute access (export_common), then
// render it by its row of the field-type table (json_export, xml_export). Their texts, and
// those of the map files, are written into memory this thread keeps (kept_buffer) and leave
// it in pieces that grow one str (str_builder).

#include "python/binding/python.hpp"

namespace qz::py {

// The methods `to_json` and `to_xml` of PyQZDynamicClass.
PyMethodDef to_json_method();
PyMethodDef to_xml_method();

} // namespace qz::py
