/*
 * Exposes the core merge of two definition files as a module function. The three paths are
 * converted to text in order, the core merge_cdb_defs runs on copies of them, and a failed merge
 * is reported through raise_io while success returns None.
 */
#include "classes/merge.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

constexpr Param merge_params[] = {{"client_defs_path"}, {"server_defs_path"}, {"output_path"}};

struct MergeCdbDefs {
    static constexpr Signature signature{nullptr, "merge_cdb_defs", merge_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, Arguments<MergeCdbDefs> args) {
        auto client = argument<0>(args, to_text);
        // Each argument is converted before the next is looked at, so the first one that is not
        // text is the one reported, and nothing is merged.
        if (!client) return nullptr;
        auto server = argument<1>(args, to_text);
        if (!server) return nullptr;
        auto output = argument<2>(args, to_text);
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
