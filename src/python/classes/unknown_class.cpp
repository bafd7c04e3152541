/*
 * Exposes an UnknownClass value, which is a class id and a byte buffer, to Python as the type
 * builtins.UnknownClass, with the methods id(), data() and is_known() and a short and a full text
 * form. unknown_class_type builds the type through lazy_type from make_unknown_class_type, and
 * both create_unknown_class_object and extract_unknown_class go through it. Each object stores its
 * value in a Native<UnknownClass>, which destroy_native<UnknownClass> tears down when the object
 * is deallocated.
 */
#include "python/classes/unknown_class.hpp"

#include "core/text.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"

#include <string>

namespace qz::py {

namespace {

const UnknownClass& value_of(PyObject* obj) {
    return native_cast<UnknownClass>(obj)->value;
}

struct Id {
    static constexpr Signature signature{"UnknownClass", "id", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<Id>) {
        // The id is given to Python as an int through PyLong_FromUnsignedLong.
        return PyLong_FromUnsignedLong(value_of(self).class_id);
    }
};

struct Data {
    static constexpr Signature signature{"UnknownClass", "data", {}, CallKind::Method};
    static PyObject* call(PyObject* self, Arguments<Data>) {
        const auto& data = value_of(self).data;
        // A new bytes object holding a copy of the buffer, so changing it from Python leaves the
        // held value untouched.
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()),
                                         static_cast<Py_ssize_t>(data.size()));
    }
};

struct IsKnown {
    static constexpr Signature signature{"UnknownClass", "is_known", {}, CallKind::Method};
    // Returns False for every instance of this type, whatever its id or bytes.
    static PyObject* call(PyObject*, Arguments<IsKnown>) { return new_bool(false); }
};

PyObject* short_text(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        // The data is left out of str(): class id 7 gives "{'class_id': 7, 'data': ..}".
        return make_str(str_cat("{'class_id': ", value_of(self).class_id, ", 'data': ..}"))
            .release();
    });
}

PyObject* full_text(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        const UnknownClass& v = value_of(self);
        std::string text = str_cat("{'class_id': ", v.class_id, ", 'data':[");
        // Each byte goes through hex_upper and is separated by ", "; an empty buffer with class id
        // 7 gives "{'class_id': 7, 'data':[]}".
        for (std::size_t i = 0; i < v.data.size(); ++i) {
            if (i > 0) text.append(", ");
            text.append(hex_upper(v.data[i]));
        }
        text.append("]}");
        return make_str(text).release();
    });
}

Ref make_unknown_class_type() {
    // Static because the type keeps pointing at this table; the all-null entry ends it as CPython
    // requires.
    static PyMethodDef methods[] = {method_def<Id>(),
                                    method_def<Data>(),
                                    method_def<IsKnown>(),
                                    {nullptr, nullptr, 0, nullptr}};
    return make_type({
        "builtins.UnknownClass",
        sizeof(Native<UnknownClass>),
        {
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<UnknownClass>)},
            {Py_tp_methods, methods},
            {Py_tp_str, reinterpret_cast<void*>(short_text)},
            {Py_tp_repr, reinterpret_cast<void*>(full_text)},
        },
    });
}

} // namespace

PyTypeObject* unknown_class_type() {
    return lazy_type<make_unknown_class_type>();
}

Ref create_unknown_class_object(UnknownClass value) {
    // The value is moved into the new object.
    return create_native(unknown_class_type(), std::move(value));
}

std::optional<UnknownClass> extract_unknown_class(PyObject* obj) {
    return extract_native<UnknownClass>(obj, unknown_class_type(), "UnknownClass");
}

} // namespace qz::py
