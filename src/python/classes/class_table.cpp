/*
 * Exposes DynamicClassTable to Python: a table holds a loaded class-definition set wrapped in a
 * shared PyDefs. It is built by calling the type with a database path or through the module
 * function load_classes, and both go through load_table. Its methods create_class and
 * create_class_by_id pass instantiate_class a class id. The first hashes a name with mode_hash
 * under the set's mode; the second takes the id directly. Other code reaches a table's definitions
 * through extract_py_defs. The type object is built once on first use and kept for the process.
 */
#include "python/classes/class_table.hpp"

#include "classes/cdb_reader.hpp"
#include "core/hash.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"
#include "python/classes/instantiate.hpp"
#include "python/module/module_items.hpp"

namespace qz::py {

namespace {

// Each table gets its own PyDefs; objects made from that table share it through the pointer.
ClassTable table_of(std::shared_ptr<const ClassDefs> defs) {
    return ClassTable{std::make_shared<const PyDefs>(std::move(defs))};
}

// Loads the database at `path` into a table of `type`.
PyObject* load_table(PyTypeObject* type, std::optional<std::string_view> path) {
    // An empty path means the conversion failed and its error is pending, so null is passed on.
    if (!path) return nullptr;
    auto defs = read_cdb(std::string(*path));
    // A read failure becomes a Python I/O error through raise_io.
    if (!defs) return raise_io(defs.error());
    // release hands the new reference to Python; a failed creation passes its null through.
    return create_native(type, table_of(std::move(defs).value())).release();
}

constexpr Param class_defs_params[] = {{"class_defs"}};

struct Construct {
    static constexpr Signature signature{"DynamicClassTable", "DynamicClassTable",
                                         class_defs_params, CallKind::Constructor};
    // The converted first argument goes unchecked to load_table, which returns null when it is
    // empty.
    static PyObject* call(PyTypeObject* type, Arguments<Construct> args) {
        return load_table(type, argument<0>(args, to_text));
    }
};

constexpr Param client_defs_params[] = {{"client_defs"}};

struct LoadClasses {
    static constexpr Signature signature{nullptr, "load_classes", client_defs_params,
                                         CallKind::Function};
    // The module argument is ignored; this always builds a DynamicClassTable, the same as calling
    // the type.
    static PyObject* call(PyObject*, Arguments<LoadClasses> args) {
        return load_table(class_table_type(), argument<0>(args, to_text));
    }
};

// Empty when `self` cannot be borrowed as a table; each method then returns null.
std::optional<Borrowed<ClassTable>> borrow_table(PyObject* self) {
    return borrow_native<ClassTable>(self, class_table_type(), "DynamicClassTable");
}

constexpr Param class_params[] = {{"class"}};

struct CreateClass {
    static constexpr Signature signature{"DynamicClassTable", "create_class", class_params,
                                         CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<CreateClass> args) {
        auto table = borrow_table(self);
        if (!table) return nullptr;
        auto name = argument<0>(args, to_text);
        if (!name) return nullptr;
        // The id depends on both the name and the set's mode, which is read from the table's own
        // definitions.
        const std::uint32_t id = mode_hash((*table)->defs->defs().mode(), *name);
        return instantiate_class((*table)->defs, id).release();
    }
};

constexpr Param hash_params[] = {{"hash"}};

struct CreateClassById {
    static constexpr Signature signature{"DynamicClassTable", "create_class_by_id", hash_params,
                                         CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<CreateClassById> args) {
        auto table = borrow_table(self);
        if (!table) return nullptr;
        // The hash is taken as a uint32_t, the same type of id that mode_hash gives the name-based
        // method.
        auto id = argument<0>(args, to_integer<std::uint32_t>);
        if (!id) return nullptr;
        return instantiate_class((*table)->defs, *id).release();
    }
};

Ref make_class_table_type() {
    // Both methods plus the null terminator; the array is static because the type keeps pointing
    // at it.
    static PyMethodDef methods[] = {
        method_def<CreateClass>(), method_def<CreateClassById>(), {nullptr, nullptr, 0, nullptr}};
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

// LoadClasses and every table method call this, so all of them get the one type object.
PyTypeObject* class_table_type() {
    return lazy_type<make_class_table_type>();
}

Ref create_class_table_object(std::shared_ptr<const ClassDefs> defs) {
    return create_native(class_table_type(), table_of(std::move(defs)));
}

// Whatever extract_native returns has its pointer moved out; null means `table` was not a table.
std::shared_ptr<const PyDefs> extract_py_defs(PyObject* table) {
    auto held = extract_native<ClassTable>(table, class_table_type(), "DynamicClassTable");
    return held ? std::move(held->defs) : nullptr;
}

PyMethodDef load_classes_def() {
    return method_def<LoadClasses>();
}

} // namespace qz::py
