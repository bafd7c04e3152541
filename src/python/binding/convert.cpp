/*
 * Implements the out-of-line halves of the integer converters, along with the text, float and bool
 * converters. The inline `to_integer` in the header reads exact ints in place and passes
 * everything else to `to_integer_slow`, which calls `__index__` and checks the range.
 * `try_integer_slow` reuses `to_integer` and turns an ordinary failure into a quiet refusal. The
 * macro instantiates all three integer templates for the eight fixed-width types, and the header's
 * integer declarations link for those types.
 */
#include "python/binding/convert.hpp"

namespace qz::py {

namespace {

// What the interpreter says for a C long on the platform the formats come from, where a long
// is 32 bits wide.
constexpr const char* too_large_for_long = "Python int too large to convert to C long";

// Takes the pending error as a refusal, unless it must end the call.
void clear_refusal() {
    // Only subclasses of Exception are cleared; KeyboardInterrupt, SystemExit and the like stay
    // pending, so the caller finds them through PyErr_Occurred().
    if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
}

} // namespace

namespace detail {

void raise_out_of_range() {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
}

template <std::integral T> std::optional<T> to_integer_slow(PyObject* obj) {
    // PyNumber_Index runs `__index__` where needed and fails with TypeError for a float or a str;
    // the Ref releases the resulting int on every return path.
    Ref index(PyNumber_Index(obj));
    if (!index) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        const long long v = PyLong_AsLongLong(index.get());
        // -1 is also a valid result, so failure is only -1 together with a pending error; a value
        // beyond 64 bits leaves the interpreter's OverflowError set.
        if (v == -1 && PyErr_Occurred()) return std::nullopt;
        // Example: for T = int8_t, 200 fits a long long but not int8_t, so it falls through to the
        // out-of-range error.
        if (std::in_range<T>(v)) return static_cast<T>(v);
        raise_out_of_range();
        return std::nullopt;
    } else {
        const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
        // A negative int makes the interpreter raise OverflowError here, which is why the header's
        // fast path leaves negatives for an unsigned T to this branch.
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
        if (std::in_range<T>(v)) return static_cast<T>(v);
        raise_out_of_range();
        return std::nullopt;
    }
}

} // namespace detail

#define QZ_INTEGER_FAMILY(T)                                                                       \
    template std::optional<T> detail::to_integer_slow<T>(PyObject*);                               \
    template std::optional<T> to_integer_via_long<T>(PyObject*);                                   \
    template std::optional<T> detail::try_integer_slow<T>(PyObject*);

template <std::integral T> std::optional<T> to_integer_via_long(PyObject* obj) {
    // Example: 3000000000 fits int64 but not int32, so it fails with the C long text even when T
    // is uint32_t or int64_t.
    auto v = to_integer<std::int64_t>(obj);
    if (!v) return std::nullopt;
    if (!std::in_range<std::int32_t>(*v)) {
        PyErr_SetString(PyExc_OverflowError, too_large_for_long);
        return std::nullopt;
    }
    if (std::in_range<T>(*v)) return static_cast<T>(*v);
    detail::raise_out_of_range();
    return std::nullopt;
}

template <std::integral T> std::optional<T> detail::try_integer_slow(PyObject* obj) {
    // An object with neither an int type nor `__index__` is refused before any conversion runs, so
    // no error is set for it.
    if (!PyLong_Check(obj) && !PyIndex_Check(obj)) return std::nullopt;
    auto v = to_integer<T>(obj);
    if (!v) clear_refusal();
    return v;
}

QZ_INTEGER_FAMILY(std::uint8_t)
QZ_INTEGER_FAMILY(std::int8_t)
QZ_INTEGER_FAMILY(std::uint16_t)
QZ_INTEGER_FAMILY(std::int16_t)
QZ_INTEGER_FAMILY(std::uint32_t)
QZ_INTEGER_FAMILY(std::int32_t)
QZ_INTEGER_FAMILY(std::uint64_t)
QZ_INTEGER_FAMILY(std::int64_t)

#undef QZ_INTEGER_FAMILY

std::optional<std::string_view> to_text(PyObject* obj) {
    if (!PyUnicode_Check(obj)) {
        raise_conversion(obj, "str");
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // The UTF-8 buffer is cached on the str object, which is why the returned view lives only as
    // long as obj; a str holding a lone surrogate fails here with an error set.
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
    if (utf8 == nullptr) return std::nullopt;
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

std::optional<double> to_double(PyObject* obj) {
    const double v = PyFloat_AsDouble(obj);
    // As with the integers, -1.0 is a valid value, so only -1.0 with a pending error counts as
    // failure.
    if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
    return v;
}

std::optional<float> to_f32(PyObject* obj) {
    auto d = to_double(obj);
    if (!d) return std::nullopt;
    // IEEE rounding: magnitudes beyond the single range become infinities, NaN stays NaN.
    return static_cast<float>(*d);
}

std::optional<bool> to_bool(PyObject* obj) {
    // The test is identity with the two singletons, so an int such as 1 is refused instead of
    // being tested for truth.
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    raise_conversion(obj, "PyBool");
    return std::nullopt;
}

} // namespace qz::py
