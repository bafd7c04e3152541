/*
 * Defines the Python FieldFlags type, a native wrapper around a 32-bit flag set. It can be built
 * from None, an int, a string of flag names or another FieldFlags. It offers one static factory
 * per named flag, the operators |, &, ^ and ~, int(), a text form, and equality against FieldFlags
 * or ints. Every object is made through create_field_flags_object on the one type that
 * field_flags_type returns. Instances cannot be hashed, since they compare equal to plain ints.
 */
#include "python/classes/field_flags.hpp"

#include "classes/field_flags.hpp"
#include "core/wrapped_error.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qz::py {

namespace {

// Reads the stored bits without a type check; every use here passes either a slot's own `self` or
// an object that passed is_instance.
std::uint32_t bits_of(PyObject* obj) {
    return native_cast<std::uint32_t>(obj)->value;
}

// "expected {} but found: {}", the error for a value of a type the operation does not take.
// Nothing, with the error pending, when the lookup of the type's name must end the call.
std::optional<std::string> invalid_type_text(const char* expected, PyObject* value) {
    // If the type's name cannot be read, the text simply names no type.
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__"));
    std::string found;
    if (name) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size)) found.assign(utf8, size);
    }
    if (!drop_ordinary_error()) return std::nullopt;
    return std::string("expected ") + expected + " but found: " + found;
}

// The second operand of a binary operator or comparison: an int in range, else FieldFlags bits.
// Nothing with an error set when the conversion must end the call.
std::optional<std::uint32_t> operand_bits(PyObject* other) {
    // An int that try_integer rejects with an error ends the call; one it rejects without an error
    // falls through to the FieldFlags check.
    if (auto v = try_integer<std::uint32_t>(other)) return v;
    if (PyErr_Occurred()) return std::nullopt;
    if (is_instance(other, field_flags_type())) return bits_of(other);
    // Empty with no error pending, so the caller reports a wrong type.
    return std::nullopt;
}

constexpr Param value_params[] = {{"value", "None"}};

struct Construct {
    static constexpr Signature signature{"FieldFlags", "FieldFlags", value_params,
                                         CallKind::Constructor};
    static PyObject* call(PyTypeObject*, Arguments<Construct> args) {
        PyObject* value = given<0>(args);
        // given<0> gives null when the argument is omitted; both that and None make empty flags.
        if (value == nullptr || value == Py_None) return create_field_flags_object(0).release();
        if (auto v = try_integer<std::uint32_t>(value))
            return create_field_flags_object(*v).release();
        if (PyErr_Occurred()) return nullptr;
        if (PyUnicode_Check(value)) {
            auto text = to_text(value);
            if (!text) return nullptr;
            std::string bad;
            // On failure parse_field_flags puts the name it could not match into `bad`.
            auto bits = parse_field_flags(*text, bad);
            if (!bits)
                return raise_wrapped(WrappedError("Received an invalid flag by name of: " + bad));
            return create_field_flags_object(*bits).release();
        }
        // Copies the bits into a new object instead of returning the argument itself.
        if (is_instance(value, field_flags_type()))
            return create_field_flags_object(bits_of(value)).release();
        auto text = invalid_type_text("FieldFlags|string|int", value);
        if (!text) return nullptr;
        return raise_wrapped(WrappedError(std::move(*text)));
    }
};

template <std::size_t I> struct FlagMethod {
    // Builds the method name by dropping underscores and lowercasing ASCII capitals, so a flag
    // AB_CD gives "abcd". At most 15 characters may remain, so that the zero-filled array stays
    // terminated.
    static constexpr std::array<char, 16> lower_name() {
        std::array<char, 16> out{};
        std::size_t n = 0;
        for (char c : named_flags[I].name)
            if (c != '_') out[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    }
    // A static constexpr array, so name.data() stays valid for the signature and the method table.
    static constexpr std::array<char, 16> name = lower_name();
    static constexpr Signature signature{"FieldFlags", name.data(), {}, CallKind::Static};
    static PyObject* call(PyObject*, Arguments<FlagMethod>) {
        return create_field_flags_object(named_flags[I].bits).release();
    }
};

// For `5 | flags`, int's slot declines, then this runs with `self` being 5 and returns
// NotImplemented, so Python raises TypeError; only `flags | 5` works.
template <class Op> PyObject* binary(PyObject* self, PyObject* other) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        if (!is_instance(self, field_flags_type())) return not_implemented();
        auto bits = operand_bits(other);
        if (!bits && PyErr_Occurred()) return nullptr;
        if (bits) return create_field_flags_object(Op{}(bits_of(self), *bits)).release();
        auto text = invalid_type_text("FieldFlags|int", other);
        // An operand of the wrong type raises OSError rather than TypeError.
        return text ? raise_message(PyExc_OSError, *text) : nullptr;
    });
}

PyObject* invert(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        // Masked to the named flags, so ~FieldFlags(0) gives ALL_NAMED rather than all 32 bits.
        return create_field_flags_object(~bits_of(self) & flags::ALL_NAMED).release();
    });
}

PyObject* to_int(PyObject* self) noexcept {
    // Unsigned conversion keeps a set high bit as a positive int.
    return guard<PyObject*>(nullptr, [&] { return PyLong_FromUnsignedLong(bits_of(self)); });
}

PyObject* text(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        return make_str("FieldFlags(" + field_flags_names(bits_of(self)) + ")").release();
    });
}

PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        // Only == and != are supported; ordering returns NotImplemented and Python raises
        // TypeError.
        if ((op != Py_EQ && op != Py_NE) || !is_instance(self, field_flags_type()))
            return not_implemented();
        auto bits = operand_bits(other);
        if (!bits && PyErr_Occurred()) return nullptr;
        // An operand of an unrelated type compares unequal instead of returning NotImplemented, so
        // flags == "x" is False.
        const bool equal = bits && *bits == bits_of(self);
        return new_bool(op == Py_EQ ? equal : !equal);
    });
}

template <std::size_t... I> std::vector<PyMethodDef> flag_methods(std::index_sequence<I...>) {
    // One static method per named_flags entry, then the terminator.
    return {method_def<FlagMethod<I>>()..., PyMethodDef{nullptr, nullptr, 0, nullptr}};
}

Ref make_field_flags_type() {
    // Static so the method table outlives the type that points into it.
    static std::vector<PyMethodDef> methods =
        flag_methods(std::make_index_sequence<named_flags.size()>());
    // Hashing is disabled because an object can equal a plain int while holding a different hash.
    return make_type({
        "builtins.FieldFlags",
        sizeof(Native<std::uint32_t>),
        {
            {Py_tp_new, reinterpret_cast<void*>(construct<Construct>)},
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<std::uint32_t>)},
            {Py_tp_methods, methods.data()},
            {Py_tp_repr, reinterpret_cast<void*>(text)},
            {Py_tp_str, reinterpret_cast<void*>(text)},
            {Py_tp_richcompare, reinterpret_cast<void*>(compare)},
            {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
            {Py_nb_or, reinterpret_cast<void*>(binary<std::bit_or<std::uint32_t>>)},
            {Py_nb_and, reinterpret_cast<void*>(binary<std::bit_and<std::uint32_t>>)},
            {Py_nb_xor, reinterpret_cast<void*>(binary<std::bit_xor<std::uint32_t>>)},
            {Py_nb_invert, reinterpret_cast<void*>(invert)},
            {Py_nb_int, reinterpret_cast<void*>(to_int)},
        },
        &Construct::signature,
    });
}

} // namespace

PyTypeObject* field_flags_type() {
    return lazy_type<make_field_flags_type>();
}

Ref create_field_flags_object(std::uint32_t bits) {
    return create_native(field_flags_type(), bits);
}

std::optional<std::uint32_t> extract_field_flags(PyObject* obj) {
    if (!is_instance(obj, field_flags_type())) {
        raise_conversion(obj, "FieldFlags");
        return std::nullopt;
    }
    return bits_of(obj);
}

} // namespace qz::py
