/*
 * Builds the qzclass extension module and guards its import. initialise admits only the first
 * interpreter of the process, returns the module kept by OnceMade when there is one, and otherwise
 * creates the module and registers it. Registration installs the logging bridge and signal
 * polling, then adds each function and each type as an attribute and to __all__, in table order.
 * The first failure of any step returns false with a Python error set, and the half-filled module
 * is dropped.
 */
#include "python/binding/errors.hpp"
#include "python/binding/once.hpp"
#include "python/binding/stop.hpp"
#include "python/module/logging_bridge.hpp"
#include "python/module/module_items.hpp"

#include <atomic>
#include <vector>

namespace qz::py {

namespace {

// Method tables must outlive the function objects made from them.
const std::vector<PyMethodDef>& function_defs() {
    // Static storage keeps each element at a fixed address, since PyCFunction_NewEx stores &def
    // inside the function object.
    static const std::vector<PyMethodDef> defs = {
        load_classes_def(),    convert_xml_to_cdb_def(), merge_cdb_defs_def(),
        orv_hash_string_def(), light_hash_string_def(),  hash_field_type_def(),
        parse_nav_def(),       parse_poi_def(),
    };
    return defs;
}

using TypeGetter = PyTypeObject* (*)();
// PyQZDynamicClass and BaseIterator are no module attributes: their types are made on first use.
constexpr TypeGetter class_getters[] = {
    class_table_type, field_flags_type, unknown_class_type, file_reader_type, vector3d_type,
    point_float_type, point_int_type,   point_uint_type,    rect_float_type,  rect_int_type,
    rect_uint_type,   size_int_type,    size_uint_type,     size_float_type,  uunique_id_type,
    color_type,       matrix3x3_type,   mode_type,          nav_file_type,    poi_file_type,
};

// If the attribute cannot be set after the append, __all__ already holds the name, but
// registration then fails and the module is discarded.
bool add_to_all(PyObject* module, PyObject* all, PyObject* name, PyObject* value) {
    return PyList_Append(all, name) == 0 && PyObject_SetAttr(module, name, value) == 0;
}

bool register_module(PyObject* module) {
    if (!install_logging_bridge()) {
        raise_internal("the logging module could not be imported");
        return false;
    }
    install_signal_poll();
    Ref all(PyList_New(0));
    // __all__ is attached first and filled afterwards, so its entries follow the order in which
    // functions and then types are added.
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) != 0) return false;
    Ref module_name(PyUnicode_FromString("qzclass"));
    if (!module_name) return false;
    for (const PyMethodDef& def : function_defs()) {
        // The module is passed as self and the name as the module name, so each function reports
        // qzclass as its __module__.
        Ref function(PyCFunction_NewEx(const_cast<PyMethodDef*>(&def), module, module_name.get()));
        if (!function) return false;
        // The name is read back from the function object, so the attribute and the __all__ entry
        // match the name Python shows.
        Ref name(PyObject_GetAttrString(function.get(), "__name__"));
        if (!name || !add_to_all(module, all.get(), name.get(), function.get())) return false;
    }
    for (TypeGetter getter : class_getters) {
        PyTypeObject* type = getter();
        if (type == nullptr) return false;
        // A type's __name__ is its spec name after the last dot: "builtins.QZBinaryFileReader"
        // gives QZBinaryFileReader.
        Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
        if (!name || !add_to_all(module, all.get(), name.get(), reinterpret_cast<PyObject*>(type)))
            return false;
    }
    return true;
}

// The definition has an empty docstring, a state size of 0 and no method table: every attribute
// comes from register_module.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "qzclass", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* initialise() {
    // Holds the ID of the first interpreter to import the module, -1 while there is none. For
    // example, a first import in interpreter 0 stores 0. A later import in interpreter 3 fails the
    // exchange, sees expected 0, which is not 3, and gets ImportError.
    static std::atomic<std::int64_t> first_interpreter{-1};
    static constinit OnceMade module;
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    // -1 counts as a failure only when an error is pending.
    if (id == -1 && PyErr_Occurred()) return nullptr;
    std::int64_t expected = -1;
    if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "qzclass does not support subinterpreters: it is already initialised "
                        "in another interpreter of this process");
        return nullptr;
    }
    // Each further import in the same interpreter returns a new reference to the one kept module.
    if (PyObject* kept = module.get()) return Ref::borrow(kept).release();
    Ref created(PyModule_Create(&module_def));
    // On failure `created` is freed and not kept, so a later import runs registration again.
    if (!created || !register_module(created.get())) return nullptr;
    // An import of this module run by the registration's Python code made one first: that
    // one stays.
    return Ref::borrow(module.keep(std::move(created))).release();
}

} // namespace

} // namespace qz::py

// Python calls this on import; initialise runs inside guard, with nullptr as the value for
// failure.
PyMODINIT_FUNC PyInit_qzclass() {
    return qz::py::guard<PyObject*>(nullptr, [] { return qz::py::initialise(); });
}
