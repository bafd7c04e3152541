#pragma once

#include "python/binding/errors.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qz::py {

// Each converter returns the value, or nothing with the Python error set.

// A str (or subclass) as UTF-8; the view lives as long as the object.
std::optional<std::string_view> to_text(PyObject* obj);
// Whatever the interpreter turns into a double.
std::optional<double> to_double(PyObject* obj);
// The same, rounded to single precision.
std::optional<float> to_f32(PyObject* obj);
// A Python bool; anything else, an int included, fails with the conversion TypeError.
std::optional<bool> to_bool(PyObject* obj);

// The integers: one family, a member for each C++ integer type.
//
// `to_integer<T>`: an int, a bool or an object with `__index__` (a float is none), within the
// range of T. Beyond the 64-bit range of T's signedness the interpreter's own OverflowError
// stands (for an unsigned T, a negative value too); within it, a value outside T's range fails
// with OverflowError "out of range integral type conversion attempted".
template <std::integral T> std::optional<T> to_integer(PyObject* obj);

// `to_integer_via_long<T>`: the same, converted first to a C long as wide as on the platform
// the formats come from, 32 bits: a value within 64 bits but beyond that long fails with the
// text of that platform's interpreter, "Python int too large to convert to C long".
template <std::integral T> std::optional<T> to_integer_via_long(PyObject* obj);

// `try_integer<T>`: an int or an object with `__index__` within the range of T, or nothing for
// any other value and for a conversion that fails. No error is left set then, except one that
// is not an `Exception` (KeyboardInterrupt, SystemExit, ...): that one must end the call, so
// callers look at `PyErr_Occurred()` after nothing.
template <std::integral T> std::optional<T> try_integer(PyObject* obj);

inline PyObject* new_bool(bool v) {
    PyObject* result = v ? Py_True : Py_False;
    Py_INCREF(result);
    return result;
}

inline PyObject* not_implemented() {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
}

namespace detail {
// Every value that the exact-int path below does not settle.
template <std::integral T> std::optional<T> to_integer_slow(PyObject* obj);
template <std::integral T> std::optional<T> try_integer_slow(PyObject* obj);
void raise_out_of_range();
} // namespace detail

// Values of the common types that are no integers are told at once.
template <std::integral T> inline std::optional<T> try_integer(PyObject* obj) {
    if (Py_IS_TYPE(obj, &PyUnicode_Type) || Py_IS_TYPE(obj, &PyFloat_Type) || obj == Py_None)
        return std::nullopt;
    return detail::try_integer_slow<T>(obj);
}

// Exact ints and bools run no Python code and need no `__index__`: they are read in place.
template <std::integral T> inline std::optional<T> to_integer(PyObject* obj) {
    if (Py_IS_TYPE(obj, &PyLong_Type) || Py_IS_TYPE(obj, &PyBool_Type)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (overflow == 0) {
            if (std::in_range<T>(v)) return static_cast<T>(v);
            // A negative value for an unsigned T takes the interpreter's own error.
            if (std::is_signed_v<T> || v >= 0) {
                detail::raise_out_of_range();
                return std::nullopt;
            }
        }
    }
    return detail::to_integer_slow<T>(obj);
}

} // namespace qz::py
