#include "python/binding/convert.hpp"

#include <limits>

namespace qz::py {

namespace {

constexpr const char* out_of_range = "out of range integral type conversion attempted";
// What the interpreter says for a C long on the platform the formats come from, where a long
// is 32 bits wide.
constexpr const char* too_large_for_long = "Python int too large to convert to C long";

std::optional<long long> to_i64(PyObject* obj) {
    Ref index(PyNumber_Index(obj));
    if (!index) return std::nullopt;
    const long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    return v;
}

// An integer within the signed 32-bit range, failing beyond it as a C long conversion would.
std::optional<std::int32_t> to_long32(PyObject* obj) {
    auto v = to_i64(obj);
    if (!v) return std::nullopt;
    if (*v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, too_large_for_long);
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

} // namespace

std::optional<std::string_view> to_text(PyObject* obj) {
    if (!PyUnicode_Check(obj)) {
        raise_conversion(obj, "str");
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
    if (utf8 == nullptr) return std::nullopt;
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

std::optional<std::uint32_t> to_u32(PyObject* obj) {
    Ref index(PyNumber_Index(obj));
    if (!index) return std::nullopt;
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    if (v > std::numeric_limits<std::uint32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, out_of_range);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::int32_t> to_i32(PyObject* obj) {
    return to_long32(obj);
}

std::optional<std::uint8_t> to_u8(PyObject* obj) {
    auto v = to_long32(obj);
    if (!v) return std::nullopt;
    if (*v < 0 || *v > 255) {
        PyErr_SetString(PyExc_OverflowError, out_of_range);
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*v);
}

std::optional<float> to_f32(PyObject* obj) {
    const double d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred()) return std::nullopt;
    // IEEE rounding: magnitudes beyond the single range become infinities, NaN stays NaN.
    return static_cast<float>(d);
}

std::optional<std::uint32_t> try_u32(PyObject* obj) {
    if (!PyLong_Check(obj) && !PyIndex_Check(obj)) return std::nullopt;
    auto v = to_u32(obj);
    if (!v) PyErr_Clear();
    return v;
}

std::optional<std::int64_t> try_i64(PyObject* obj) {
    if (!PyLong_Check(obj) && !PyIndex_Check(obj)) return std::nullopt;
    auto v = to_i64(obj);
    if (!v) PyErr_Clear();
    return v;
}

} // namespace qz::py
