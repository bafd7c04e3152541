/*
 * Builds a heap type from a TypeSpec. A spec without its own tp_new gets one that raises
 * TypeError. The docstring comes from the constructor's signature and is kept in a static deque.
 * The slot list is then closed with the zero entry that PyType_FromSpec requires.
 */
#include "python/binding/type_builder.hpp"

#include "python/binding/errors.hpp"

#include <deque>
#include <string>

namespace qz::py {

namespace {

// Raises, for example, "No constructor defined for Reader" from the type's __name__; a failed
// lookup leaves its own error pending.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
        if (!name) return nullptr;
        Ref text(PyUnicode_FromFormat("No constructor defined for %U", name.get()));
        if (text) PyErr_SetObject(PyExc_TypeError, text.get());
        return nullptr;
    });
}

} // namespace

Ref make_type(TypeSpec spec) {
    // Type objects point at their docstring only while being built; we keep it anyway.
    static std::deque<std::string> docs;
    // A type without a constructor signature gets an empty docstring.
    const char* doc = "";
    if (spec.constructor != nullptr) doc = signature_doc(*spec.constructor);
    bool has_new = false;
    for (const PyType_Slot& slot : spec.slots)
        has_new |= slot.slot == Py_tp_new;
    if (!has_new) spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(no_constructor)});
    spec.slots.push_back({Py_tp_doc, const_cast<char*>(docs.emplace_back(doc).c_str())});
    spec.slots.push_back({0, nullptr});
    PyType_Spec type_spec{spec.name, spec.basicsize, 0, Py_TPFLAGS_DEFAULT | spec.extra_flags,
                          spec.slots.data()};
    return Ref(PyType_FromSpec(&type_spec));
}

} // namespace qz::py
