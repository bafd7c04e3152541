#pragma once

// src/python/module: the module's entry (registration in its order, the single-interpreter
// rule), the logging bridge, and the module functions that are no methods of a class: the
// loading, conversion, merge and hash functions.

#include "python/binding/python.hpp"

// What the module registers, in its order.
namespace qz::py {

PyMethodDef load_classes_def();
PyMethodDef convert_xml_to_cdb_def();
PyMethodDef merge_cdb_defs_def();
PyMethodDef orv_hash_string_def();
PyMethodDef light_hash_string_def();
PyMethodDef hash_field_type_def();
PyMethodDef parse_nav_def();
PyMethodDef parse_poi_def();

PyTypeObject* class_table_type();
PyTypeObject* field_flags_type();
PyTypeObject* unknown_class_type();
PyTypeObject* file_reader_type();
PyTypeObject* vector3d_type();
PyTypeObject* point_float_type();
PyTypeObject* point_int_type();
PyTypeObject* point_uint_type();
PyTypeObject* rect_float_type();
PyTypeObject* rect_int_type();
PyTypeObject* rect_uint_type();
PyTypeObject* size_int_type();
PyTypeObject* size_uint_type();
PyTypeObject* size_float_type();
PyTypeObject* uunique_id_type();
PyTypeObject* color_type();
PyTypeObject* matrix3x3_type();
PyTypeObject* mode_type();
PyTypeObject* nav_file_type();
PyTypeObject* poi_file_type();

} // namespace qz::py
