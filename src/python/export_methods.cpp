/*
 * Binds the JSON and XML exports as the no-argument methods `to_json` and `to_xml` of
 * PyQZDynamicClass; each call passes its instance straight to the matching export, whose new str,
 * or null with the error set, is the method's result.
 */
#include "python/export_methods.hpp"

#include "python/binding/callable.hpp"
#include "python/json_export.hpp"
#include "python/xml_export.hpp"

namespace qz::py {

namespace {

struct ToJson {
    static constexpr Signature signature{"PyQZDynamicClass", "to_json", {}, CallKind::Method};
    static PyObject* call(PyObject* self, PyObject* const*) { return dynamic_class_to_json(self); }
};

struct ToXml {
    static constexpr Signature signature{"PyQZDynamicClass", "to_xml", {}, CallKind::Method};
    static PyObject* call(PyObject* self, PyObject* const*) { return dynamic_class_to_xml(self); }
};

} // namespace

PyMethodDef to_json_method() {
    return method_def<ToJson>();
}

PyMethodDef to_xml_method() {
    return method_def<ToXml>();
}

} // namespace qz::py
