#pragma once

#include "python/binding/errors.hpp"
#include "python/binding/signature.hpp"

namespace qz::py {

// A callable is a type with `static constexpr Signature signature` and
//   static PyObject* call(PyObject* self, PyObject* const* args)
// (for constructors: `call(PyTypeObject* type, PyObject* const* args)`), where `args` holds
// one borrowed value per parameter, null for an omitted optional one.

template <class Fn>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        static_assert(Fn::signature.params.size() <= max_params);
        PyObject* bound[max_params];
        if (!match_fastcall(Fn::signature, args, nargs, kwnames, bound)) return nullptr;
        return Fn::call(self, bound);
    });
}

template <class Fn> PyMethodDef method_def() {
    int flags = METH_FASTCALL | METH_KEYWORDS;
    if (Fn::signature.kind == CallKind::Static) flags |= METH_STATIC;
    return {Fn::signature.name,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<Fn>)), flags,
            signature_doc(Fn::signature)};
}

template <class Fn>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        static_assert(Fn::signature.params.size() <= max_params);
        PyObject* bound[max_params];
        if (!match_tuple(Fn::signature, args, kwargs, bound)) return nullptr;
        return Fn::call(type, bound);
    });
}

} // namespace qz::py
