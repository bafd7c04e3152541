/*
 * Exposes merge_cdb_defs to Python with three paths: the client definitions, the server
 * definitions and the output. Each path converts as a str in order, and the first that fails ends
 * the call with the error already set. The paths are then copied into std::string for the native
 * merge. A failed Status is turned into the raised error by raise_io, and success returns None.
 */
#include "classes/merge.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/module_items.hpp"

namespace qz::py {

namespace {

constexpr Param merge_params[] = {{"client_defs_path"}, {"server_defs_path"}, {"output_path"}};

struct MergeCdbDefs {
    static constexpr Signature signature{nullptr, "merge_cdb_defs", merge_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, PyObject* const* args) {
        auto client = argument("client_defs_path", to_text(args[0]));
        if (!client) return nullptr;
        auto server = argument("server_defs_path", to_text(args[1]));
        if (!server) return nullptr;
        auto output = argument("output_path", to_text(args[2]));
        if (!output) return nullptr;
        Status merged =
            merge_cdb_defs(std::string(*client), std::string(*server), std::string(*output));
        if (!merged) return raise_io(merged.error());
        Py_RETURN_NONE;
    }
};

} // namespace

PyMethodDef merge_cdb_defs_def() {
    return method_def<MergeCdbDefs>();
}

} // namespace qz::py
