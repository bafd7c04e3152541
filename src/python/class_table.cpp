/*
 * Exposes the Python type DynamicClassTable, whose objects hold a loaded class-definition set
 * wrapped in a PyDefs. A table is made either by calling the type with a path or through the
 * module function load_classes. Both routes go through load_table, which converts the path, reads
 * the database with read_cdb and wraps the result. The type object is built on the first call to
 * class_table_type and kept for the process.
 */
#include "python/class_table.hpp"

#include "classes/cdb_reader.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"
#include "python/module_items.hpp"

namespace qz::py {

namespace {

// Each call makes a new PyDefs around the given set; every object later made from the table shares
// that one PyDefs through the pointer.
ClassTable table_of(std::shared_ptr<const ClassDefs> defs) {
    return ClassTable{std::make_shared<const PyDefs>(std::move(defs))};
}

// Loads the database at the path argument `name` into a table of `type`.
PyObject* load_table(PyTypeObject* type, const char* name, PyObject* path_arg) {
    // `name` goes along with the converted value; an empty result ends the call with null, the
    // Python convention for a raised error.
    auto path = argument(name, to_text(path_arg));
    if (!path) return nullptr;
    // The path is copied into a std::string for read_cdb; a read failure is turned into the Python
    // exception by raise_io.
    auto defs = read_cdb(std::string(*path));
    if (!defs) return raise_io(defs.error());
    // release hands the new reference to the caller; a failed creation passes its null straight
    // through.
    return create_native(type, table_of(std::move(defs).value())).release();
}

constexpr Param class_defs_params[] = {{"class_defs"}};

struct Construct {
    static constexpr Signature signature{"DynamicClassTable", "DynamicClassTable",
                                         class_defs_params, CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, PyObject* const* args) {
        return load_table(type, "class_defs", args[0]);
    }
};

constexpr Param client_defs_params[] = {{"client_defs"}};

struct LoadClasses {
    static constexpr Signature signature{nullptr, "load_classes", client_defs_params,
                                         CallKind::Function};
    // The module argument is ignored; this always builds a DynamicClassTable, just as calling the
    // type with one path does.
    static PyObject* call(PyObject*, PyObject* const* args) {
        return load_table(class_table_type(), "client_defs", args[0]);
    }
};

Ref make_class_table_type() {
    // Only the terminator: the type exposes no methods.
    static PyMethodDef methods[] = {{nullptr, nullptr, 0, nullptr}};
    return make_type({
        "builtins.DynamicClassTable",
        sizeof(Native<ClassTable>),
        {
            {Py_tp_new, reinterpret_cast<void*>(construct<Construct>)},
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<ClassTable>)},
            {Py_tp_methods, methods},
        },
        &Construct::signature,
    });
}

} // namespace

PyTypeObject* class_table_type() {
    return lazy_type<make_class_table_type>();
}

Ref create_class_table_object(std::shared_ptr<const ClassDefs> defs) {
    return create_native(class_table_type(), table_of(std::move(defs)));
}

// `held` is empty when `table` is not a DynamicClassTable, and the result is then null; otherwise
// its defs are moved out.
std::shared_ptr<const PyDefs> extract_py_defs(PyObject* table) {
    auto held = extract_native<ClassTable>(table, class_table_type(), "DynamicClassTable");
    return held ? std::move(held->defs) : nullptr;
}

PyMethodDef load_classes_def() {
    return method_def<LoadClasses>();
}

} // namespace qz::py
