#pragma once

#include "python/binding/arguments.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/signature.hpp"
#include "python/binding/stop.hpp"

namespace qz::py {

// A callable is a type with `static constexpr Signature signature` and
//   static PyObject* call(PyObject* self, Arguments<Callable> args)
// (for constructors: `call(PyTypeObject* type, Arguments<Callable> args)`). Each call runs
// within its boundary (python/binding/stop.hpp).

template <class Fn>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    return entry_call([&]() -> PyObject* {
        static_assert(Fn::signature.params.size() <= max_params);
        PyObject* bound[max_params];
        if (!match_fastcall(Fn::signature, args, nargs, kwnames, bound)) return nullptr;
        return Fn::call(self, Arguments<Fn>{bound});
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
    return entry_call([&]() -> PyObject* {
        static_assert(Fn::signature.params.size() <= max_params);
        PyObject* bound[max_params];
        if (!match_tuple(Fn::signature, args, kwargs, bound)) return nullptr;
        return Fn::call(type, Arguments<Fn>{bound});
    });
}

} // namespace qz::py
