/*
 * Exposes convert_xml_to_cdb to Python. The input and output paths convert as str, and the
 * optional mode goes through mode_or_default; any failure ends the call with the error already
 * set. The native conversion gets std::string copies of the paths. A failed Status is raised
 * through raise_io, and success returns None.
 */
#include "classes/convert.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/classes/mode.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

constexpr Param convert_params[] = {{"path"}, {"output"}, {"mode", "..."}};

struct ConvertXmlToCdb {
    static constexpr Signature signature{nullptr, "convert_xml_to_cdb", convert_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, Arguments<ConvertXmlToCdb> args) {
        auto path = argument<0>(args, to_text);
        if (!path) return nullptr;
        auto output = argument<1>(args, to_text);
        if (!output) return nullptr;
        auto mode = argument<2>(args, mode_or_default);
        if (!mode) return nullptr;
        Status converted = convert_xml_to_cdb(std::string(*path), std::string(*output), *mode);
        if (!converted) return raise_io(converted.error());
        Py_RETURN_NONE;
    }
};

} // namespace

PyMethodDef convert_xml_to_cdb_def() {
    return method_def<ConvertXmlToCdb>();
}

} // namespace qz::py
