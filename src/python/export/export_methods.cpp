/*
 * Builds the Python method entries `to_json` and `to_xml`, which take no arguments, check that
 * their receiver is a dynamic class instance, and hand it to the JSON or XML export.
 */
#include "python/export/export_methods.hpp"

#include "python/binding/callable.hpp"
#include "python/binding/native.hpp"
#include "python/classes/dynamic_class.hpp"
#include "python/export/json_export.hpp"
#include "python/export/xml_export.hpp"

namespace qz::py {

namespace {

constexpr const char* owner = "PyQZDynamicClass";

bool is_self(PyObject* self) {
    if (is_instance(self, dynamic_class_type())) return true;
    // For any other receiver the conversion error stays set, so the callers' null return reports
    // it to Python.
    raise_conversion(self, owner);
    return false;
}

struct ToJson {
    static constexpr Signature signature{owner, "to_json", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<ToJson>) {
        return is_self(self) ? dynamic_class_to_json(self) : nullptr;
    }
};

struct ToXml {
    static constexpr Signature signature{owner, "to_xml", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<ToXml>) {
        return is_self(self) ? dynamic_class_to_xml(self) : nullptr;
    }
};

} // namespace

PyMethodDef to_json_method() {
    return method_def<ToJson>();
}

PyMethodDef to_xml_method() {
    return method_def<ToXml>();
}

} // namespace qz::py
