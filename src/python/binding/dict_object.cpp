/*
 * Supplies the type slots that give a native object an instance dictionary: a member exposing the
 * dictionary's offset, the `__dict__` getter and setter, and the collector's traverse and clear
 * hooks. Each of these reaches the dictionary through DictObjectHead.
 */
#include "python/binding/dict_object.hpp"

#include <cstddef>
#include <structmember.h>

namespace qz::py {

namespace {

int traverse(PyObject* obj, visitproc visit, void* arg) noexcept {
    // Instances of heap types hold a reference to their type.
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
    // Py_VISIT skips null, so traversal still works after clear has emptied the slot.
    Py_VISIT(instance_dict(obj));
    return 0;
}

int clear(PyObject* obj) noexcept {
    // The field is set to null before the release, so a traverse started while the dictionary is
    // torn down never reaches a freed object.
    PyObject* dict = std::exchange(reinterpret_cast<DictObjectHead*>(obj)->dict, nullptr);
    Py_XDECREF(dict);
    return 0;
}

PyMemberDef dict_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(DictObjectHead, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef dict_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

std::vector<PyType_Slot> instance_dict_slots() {
    return {
        {Py_tp_members, dict_members},
        {Py_tp_getset, dict_getset},
        {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(clear)},
    };
}

} // namespace qz::py
