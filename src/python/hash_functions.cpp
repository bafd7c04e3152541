/*
 * Module functions that hash text. Each one converts its str arguments to UTF-8 with `to_text`, in
 * parameter order, and stops at the first argument that fails, returning null. Otherwise it
 * returns the unsigned hash as a Python int.
 */
#include "core/hash.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/mode.hpp"
#include "python/module_items.hpp"

namespace qz::py {

namespace {

constexpr Param input_params[] = {{"input"}};

struct OrvHashString {
    static constexpr Signature signature{nullptr, "orv_hash_string", input_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, PyObject* const* args) {
        // `argument` takes the parameter's name along with the conversion. An empty result means
        // the Python error is already set, so the call returns null.
        auto input = argument("input", to_text(args[0]));
        if (!input) return nullptr;
        return PyLong_FromUnsignedLong(orv_hash(*input));
    }
};

struct LightHashString {
    static constexpr Signature signature{nullptr, "light_hash_string", input_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, PyObject* const* args) {
        auto input = argument("input", to_text(args[0]));
        if (!input) return nullptr;
        return PyLong_FromUnsignedLong(light_hash(*input));
    }
};

// `mode` is optional, with "..." as its shown default. When it is omitted, args[2] is null and
// optional_mode_argument picks Orvane.
constexpr Param hash_field_type_params[] = {{"field_name"}, {"field_type_name"}, {"mode", "..."}};

struct HashFieldType {
    static constexpr Signature signature{nullptr, "hash_field_type", hash_field_type_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, PyObject* const* args) {
        auto name = argument("field_name", to_text(args[0]));
        if (!name) return nullptr;
        auto type_name = argument("field_type_name", to_text(args[1]));
        if (!type_name) return nullptr;
        auto mode = optional_mode_argument(args[2]);
        if (!mode) return nullptr;
        // field_id takes the mode, then the type name, then the field name. This is the reverse of
        // the Python argument order, so swapping them here changes every hash.
        return PyLong_FromUnsignedLong(field_id(*mode, *type_name, *name));
    }
};

} // namespace

PyMethodDef orv_hash_string_def() {
    return method_def<OrvHashString>();
}
PyMethodDef light_hash_string_def() {
    return method_def<LightHashString>();
}
PyMethodDef hash_field_type_def() {
    return method_def<HashFieldType>();
}

} // namespace qz::py
