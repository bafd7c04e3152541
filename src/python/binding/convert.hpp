#pragma once

#include "python/binding/errors.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qz::py {

// Each converter returns the value, or nothing with the Python error set.

// A str (or subclass) as UTF-8; the view lives as long as the object.
std::optional<std::string_view> to_text(PyObject* obj);
std::optional<std::uint32_t> to_u32(PyObject* obj);
std::optional<std::int32_t> to_i32(PyObject* obj);
std::optional<std::uint8_t> to_u8(PyObject* obj);
// Whatever the interpreter turns into a double, rounded to single precision.
std::optional<float> to_f32(PyObject* obj);
// An int or `__index__` object that fits in 32 unsigned bits; no error is left set otherwise.
std::optional<std::uint32_t> try_u32(PyObject* obj);
// An int or `__index__` object that fits in a signed 64-bit integer; no error is left set.
std::optional<std::int64_t> try_i64(PyObject* obj);

inline PyObject* new_bool(bool v) {
    PyObject* result = v ? Py_True : Py_False;
    Py_INCREF(result);
    return result;
}

inline PyObject* not_implemented() {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
}

} // namespace qz::py
