/*
 * Defines the Python Mode type, a native wrapper around a Mode with two class attributes, Orvane
 * and Tessik, that hold one instance each. It offers text in the form "Mode.Orvane", int() of the
 * mode's byte value, and equality against another Mode or an int. Instances cannot be hashed.
 */
#include "python/classes/mode.hpp"

#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"

namespace qz::py {

namespace {

Mode mode_of(PyObject* obj) {
    return native_cast<Mode>(obj)->value;
}

PyObject* mode_text(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        // Any value other than Orvane prints as Tessik.
        return PyUnicode_FromString(mode_of(self) == Mode::Orvane ? "Mode.Orvane" : "Mode.Tessik");
    });
}

PyObject* mode_int(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        return PyLong_FromLong(static_cast<long>(static_cast<std::uint8_t>(mode_of(self))));
    });
}

PyObject* mode_compare(PyObject* self, PyObject* other, int op) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        if ((op != Py_EQ && op != Py_NE) || !is_instance(self, mode_type()))
            return not_implemented();
        // Widened to int64 so it can be compared with any int that try_integer<std::int64_t>
        // accepts.
        const auto mine = static_cast<std::int64_t>(static_cast<std::uint8_t>(mode_of(self)));
        bool equal;
        if (is_instance(other, mode_type())) {
            equal = mode_of(other) == mode_of(self);
        } else if (auto v = try_integer<std::int64_t>(other)) {
            equal = *v == mine;
        } else if (PyErr_Occurred()) {
            return nullptr;
        } else {
            // Python then falls back to identity, so Mode.Orvane == "x" is False.
            return not_implemented();
        }
        return new_bool(op == Py_EQ ? equal : !equal);
    });
}

Ref make_mode_type() {
    Ref type = make_type({
        "builtins.Mode",
        sizeof(Native<Mode>),
        {
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<Mode>)},
            {Py_tp_repr, reinterpret_cast<void*>(mode_text)},
            {Py_tp_str, reinterpret_cast<void*>(mode_text)},
            {Py_nb_int, reinterpret_cast<void*>(mode_int)},
            {Py_tp_richcompare, reinterpret_cast<void*>(mode_compare)},
            {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
        },
    });
    if (!type) return type;
    // The instances can only be made once the type exists; if making or setting one fails, the
    // type is dropped and null is returned.
    auto* t = reinterpret_cast<PyTypeObject*>(type.get());
    for (auto [name, mode] :
         {std::pair{"Orvane", Mode::Orvane}, std::pair{"Tessik", Mode::Tessik}}) {
        Ref value = create_native(t, mode);
        if (!value || PyObject_SetAttrString(type.get(), name, value.get()) != 0) return Ref();
    }
    return type;
}

} // namespace

PyTypeObject* mode_type() {
    return lazy_type<make_mode_type>();
}

std::optional<Mode> extract_mode(PyObject* obj) {
    if (!is_instance(obj, mode_type())) {
        raise_conversion(obj, "Mode");
        return std::nullopt;
    }
    return mode_of(obj);
}

std::optional<Mode> mode_or_default(PyObject* obj) {
    // Only an omitted argument defaults to Orvane; an explicit None goes to extract_mode and
    // raises.
    if (obj == nullptr) return Mode::Orvane;
    return extract_mode(obj);
}

} // namespace qz::py
