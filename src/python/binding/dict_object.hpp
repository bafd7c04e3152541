#pragma once

#include "python/binding/native.hpp"

#include <new>
#include <utility>
#include <vector>

namespace qz::py {

// The head of an object that carries an instance dictionary beside its native value. The
// interpreter finds the dictionary through the type's `__dictoffset__`.
struct DictObjectHead {
    ObjectHead head;
    PyObject* dict;
};

template <class T> struct NativeWithDict {
    DictObjectHead head;
    T value;
};

template <class T> NativeWithDict<T>* native_with_dict_cast(PyObject* obj) noexcept {
    return reinterpret_cast<NativeWithDict<T>*>(obj);
}

// The instance dictionary as it is now; null once the collector has cleared the object.
inline PyObject* instance_dict(PyObject* obj) noexcept {
    return reinterpret_cast<DictObjectHead*>(obj)->dict;
}

// The slots that give a type the instance dictionary and let the cycle collector see through
// it, so that an object whose attributes lead back to itself is reclaimed. The type needs the
// flag Py_TPFLAGS_HAVE_GC and the deallocator `destroy_native_with_dict`.
std::vector<PyType_Slot> instance_dict_slots();

// Allocates an instance of `type` with `dict` as its instance dictionary (a new empty one when
// null) and moves `value` in.
template <class T> Ref create_native_with_dict(PyTypeObject* type, T value, Ref dict = Ref()) {
    if (type == nullptr) return Ref();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    Ref obj(alloc(type, 0)); // zeroed and already tracked by the collector
    if (!obj) return obj;
    NativeWithDict<T>* n = native_with_dict_cast<T>(obj.get());
    n->head.head.borrow.store(0, std::memory_order_relaxed);
    new (&n->value) T(std::move(value));
    n->head.dict = dict ? dict.release() : PyDict_New();
    if (n->head.dict == nullptr) return Ref(); // the deallocator releases the value
    return obj;
}

// The deallocator of a type made with `instance_dict_slots`.
template <class T> void destroy_native_with_dict(PyObject* obj) noexcept {
    PyTypeObject* type = Py_TYPE(obj);
    // Untracked first, so that a collection started by what follows never sees a half-torn
    // object.
    PyObject_GC_UnTrack(obj);
    NativeWithDict<T>* n = native_with_dict_cast<T>(obj);
    PyObject* dict = std::exchange(n->head.dict, nullptr);
    Py_XDECREF(dict);
    n->value.~T();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(obj);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

} // namespace qz::py
