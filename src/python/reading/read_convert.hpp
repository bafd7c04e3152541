#pragma once

#include "objects/object_value.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"
#include "python/classes/value_classes.hpp"

#include <memory>

namespace qz::py {

// The Python value of a read: None, an UnknownClass, or a PyQZDynamicClass built from the
// decoded tree, which `defs` describes. The tree is consumed. Null with the Python error set
// when an object cannot be made or an attribute assignment is refused; nothing built so far
// survives that.
Ref convert_read_result(const std::shared_ptr<const PyDefs>& defs, ReadResult&& result);

// The Python value of a number, a bool or a value struct of kind K.
template <ValueKind K> Ref scalar_object(const ObjectValue::Type<K>& v) {
    using V = ValueKind;
    if constexpr (K == V::U8 || K == V::U16 || K == V::U32)
        return Ref(PyLong_FromUnsignedLong(v));
    else if constexpr (K == V::I8 || K == V::I16 || K == V::I32)
        return Ref(PyLong_FromLong(v));
    else if constexpr (K == V::U64)
        return Ref(PyLong_FromUnsignedLongLong(v));
    else if constexpr (K == V::I64)
        return Ref(PyLong_FromLongLong(v));
    else if constexpr (K == V::F32 || K == V::F64)
        return Ref(PyFloat_FromDouble(v));
    else if constexpr (K == V::Bool)
        return Ref::borrow(v ? Py_True : Py_False);
    else
        return create_value_object(v);
}

// The Python value of one decoded value; a list, nested object or UnknownClass in it is
// consumed.
Ref convert_value(const std::shared_ptr<const PyDefs>& defs, ObjectValue& value);

// A new PyQZDynamicClass holding one attribute per field of the object's class, in definition
// order, and last "__unknownfields__", a dict of field hash to bytes. A field whose name does
// not resolve in the table gets no attribute. The object's contents are consumed.
Ref convert_dynamic_object(const std::shared_ptr<const PyDefs>& defs, DynamicObject& object);

} // namespace qz::py
