/*
 * Module functions that hash text, reading their arguments through the typed `Arguments` list.
 * Each str converts to UTF-8 via to_text, and the first failure returns null with the error set.
 * Otherwise the unsigned hash comes back as a Python int.
 */
#include "core/hash.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/classes/mode.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

constexpr Param input_params[] = {{"input"}};

struct OrvHashString {
    static constexpr Signature signature{nullptr, "orv_hash_string", input_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, Arguments<OrvHashString> args) {
        // `argument<0>` applies to_text to the first argument. An empty result means the error is
        // set.
        auto input = argument<0>(args, to_text);
        if (!input) return nullptr;
        return PyLong_FromUnsignedLong(orv_hash(*input));
    }
};

struct LightHashString {
    static constexpr Signature signature{nullptr, "light_hash_string", input_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, Arguments<LightHashString> args) {
        auto input = argument<0>(args, to_text);
        if (!input) return nullptr;
        return PyLong_FromUnsignedLong(light_hash(*input));
    }
};

// The mode parameter is optional; mode_or_default supplies the mode when it is omitted.
constexpr Param hash_field_type_params[] = {{"field_name"}, {"field_type_name"}, {"mode", "..."}};

struct HashFieldType {
    static constexpr Signature signature{nullptr, "hash_field_type", hash_field_type_params,
                                         CallKind::Function};
    static PyObject* call(PyObject*, Arguments<HashFieldType> args) {
        auto name = argument<0>(args, to_text);
        if (!name) return nullptr;
        auto type_name = argument<1>(args, to_text);
        if (!type_name) return nullptr;
        auto mode = argument<2>(args, mode_or_default);
        if (!mode) return nullptr;
        // field_id takes the mode, the type name and then the field name. This is the reverse of
        // the Python parameter order, so swapping them here changes every hash.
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
