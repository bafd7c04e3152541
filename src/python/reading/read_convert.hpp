#pragma once

#include "core/value_structs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/value_classes.hpp"

#include <type_traits>

namespace qz::py {

// The Python value of a decoded number, bool or value struct: an int of the number's own
// sign, a float widened to double, True or False, or a new object of the struct's value class.
// Null with the Python error set when it cannot be made.
template <class T> Ref python_value(const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        return Ref::borrow(v ? Py_True : Py_False);
    else if constexpr (std::is_floating_point_v<T>)
        return Ref(PyFloat_FromDouble(v));
    else if constexpr (std::is_unsigned_v<T>)
        return Ref(sizeof(T) <= 4 ? PyLong_FromUnsignedLong(v) : PyLong_FromUnsignedLongLong(v));
    else if constexpr (std::is_signed_v<T>)
        return Ref(sizeof(T) <= 4 ? PyLong_FromLong(v) : PyLong_FromLongLong(v));
    else {
        static_assert(ValueStruct<T>);
        return create_value_object(v);
    }
}

} // namespace qz::py
