/*
 * Builds one Python type per value struct from its compile-time ValueLayout: each component except
 * a UUID's bytes becomes a read-write attribute, str() gives debug_text and repr() gives
 * json_text. type_of makes each type lazily, and QZ_VALUE_OPS gives every struct its
 * create_value_object and extract_value on that same type. Attribute reads hold SharedAccess and
 * writes hold ExclusiveAccess on the object, with the Python value converted before the write
 * access is taken. Most structs are constructed with one argument per component; Matrix3x3 takes
 * rows of numbers and UUniqueID takes sixteen bytes.
 */
#include "python/classes/value_classes.hpp"

#include "core/value_text.hpp"
#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"
#include "python/module/module_items.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace qz::py {

namespace {

// Component names and struct names are string literals, so their views end in a NUL and serve
// the C interfaces as they are.
template <class T> constexpr const char* name_of() {
    return ValueLayout<T>::name.data();
}

// "builtins." and the struct name, as static text: the type object keeps pointing at it.
template <class T> struct QualifiedName {
    // Filled at compile time; the trailing zero comes from `out{}`. A name of 5 letters gives 9 +
    // 5 + 1 = 15 chars.
    static constexpr auto text = [] {
        constexpr std::string_view prefix = "builtins.", name = ValueLayout<T>::name;
        std::array<char, prefix.size() + name.size() + 1> out{};
        for (std::size_t i = 0; i < prefix.size(); ++i)
            out[i] = prefix[i];
        for (std::size_t i = 0; i < name.size(); ++i)
            out[prefix.size() + i] = name[i];
        return out;
    }();
};

template <ComponentKind K> std::optional<ComponentType<K>> from_python(PyObject* obj) {
    // F32, I32 and U32 each have a converter of their own; any other kind is converted as a uint8.
    if constexpr (K == ComponentKind::F32)
        return to_f32(obj);
    else if constexpr (K == ComponentKind::I32)
        return to_integer_via_long<std::int32_t>(obj);
    else if constexpr (K == ComponentKind::U32)
        return to_integer<std::uint32_t>(obj);
    else
        return to_integer_via_long<std::uint8_t>(obj);
}

// Overloads chosen by the component's C++ type; a uint8 fits in a long, so it goes through
// PyLong_FromLong.
PyObject* to_python(float v) {
    return PyFloat_FromDouble(v);
}
PyObject* to_python(std::int32_t v) {
    return PyLong_FromLong(v);
}
PyObject* to_python(std::uint32_t v) {
    return PyLong_FromUnsignedLong(v);
}
PyObject* to_python(std::uint8_t v) {
    return PyLong_FromLong(v);
}

template <class T, std::size_t I> constexpr Component component_at() {
    return ValueLayout<T>::components[I];
}

template <class T, std::size_t I> PyObject* get_attribute(PyObject* self, void*) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        // The read holds shared access; when it cannot be had, null is returned with the error
        // that take left set.
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        return to_python(component<I>(native_cast<T>(self)->value));
    });
}

template <class T, std::size_t I>
int set_attribute(PyObject* self, PyObject* value, void*) noexcept {
    return guard<int>(-1, [&]() -> int {
        // A null value means `del obj.attr`, which components do not allow.
        if (value == nullptr) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        // Converting may run Python code, so it happens before the object is touched.
        auto converted = from_python<component_at<T, I>().kind>(value);
        if (!converted) {
            // The failed conversion is rewrapped with the component's name, so the error names the
            // attribute.
            wrap_argument_error(component_at<T, I>().name.data());
            return -1;
        }
        // Taken only after the conversion, so no borrow is held while Python code runs.
        auto access = ExclusiveAccess::take(self);
        if (!access) return -1;
        set_component<I>(native_cast<T>(self)->value, *converted);
        return 0;
    });
}

// One attribute per component; a UUID's bytes are not readable from Python.
template <class T> std::vector<PyGetSetDef> attributes() {
    std::vector<PyGetSetDef> defs;
    // for_each_component passes `i` as a compile-time constant, so get_attribute<T, i> and
    // set_attribute<T, i> can be instantiated for each component.
    for_each_component<T>([&](auto i) {
        constexpr Component c = component_at<T, i>();
        if constexpr (c.kind != ComponentKind::Uuid)
            defs.push_back(
                {c.name.data(), get_attribute<T, i>, set_attribute<T, i>, nullptr, nullptr});
    });
    // The all-null entry ends the table for CPython.
    defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return defs;
}

template <class T> PyObject* debug_str(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        return make_str(debug_text(native_cast<T>(self)->value)).release();
    });
}

template <class T> PyObject* json_repr(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        return make_str(json_text(native_cast<T>(self)->value)).release();
    });
}

// The constructor of a struct whose parameters are its components.
template <class T> struct ComponentConstructor {
    static constexpr auto params = [] {
        // One parameter per component, in layout order, named as the component.
        std::array<Param, ValueLayout<T>::components.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = Param{ValueLayout<T>::components[i].name.data()};
        return out;
    }();
    static constexpr Signature signature{name_of<T>(), name_of<T>(), params, CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, Arguments<ComponentConstructor> args) {
        // Value-initialised. The loop stops at the first argument that fails to convert and
        // returns null with that error left set; the later components are not read.
        T value{};
        bool ok = true;
        for_each_component<T>([&](auto i) {
            if (!ok) return;
            auto v = argument<i>(args, from_python<component_at<T, i>().kind>);
            ok = v.has_value();
            if (ok) set_component<i>(value, *v);
        });
        if (!ok) return nullptr;
        // The object is made from the `type` passed to the constructor.
        return create_native(type, value).release();
    }
};

// True when `obj` is a sequence of `expected` items; else the conversion TypeError or
// ValueError "expected a sequence of length {} (got {})".
bool sized_sequence(PyObject* obj, Py_ssize_t expected) {
    if (!PySequence_Check(obj)) {
        raise_conversion(obj, "Sequence");
        return false;
    }
    const Py_ssize_t length = PySequence_Size(obj);
    // PySequence_Size gives -1 with its error set, which is passed on.
    if (length < 0) return false;
    if (length != expected) {
        // For expected 3 and length 2 this is "expected a sequence of length 3 (got 2)". If
        // formatting fails, its own error stays set.
        Ref text(
            PyUnicode_FromFormat("expected a sequence of length %zd (got %zd)", expected, length));
        if (text) PyErr_SetObject(PyExc_ValueError, text.get());
        return false;
    }
    return true;
}

// Three rows of three numbers; row i fills the components 3i to 3i + 2.
std::optional<Matrix3x3> to_matrix(PyObject* data) {
    if (!sized_sequence(data, 3)) return std::nullopt;
    Matrix3x3 m;
    Ref row;
    bool ok = true;
    for_each_component<Matrix3x3>([&](auto i) {
        if (!ok) return;
        // A row is fetched and checked at every third component and kept in `row` for the next
        // two. Component 4, for example, is row 4 / 3 = 1, column 4 % 3 = 1.
        if constexpr (i % 3 == 0) {
            row = Ref(PySequence_GetItem(data, i / 3));
            ok = row && sized_sequence(row.get(), 3);
            if (!ok) return;
        }
        Ref item(PySequence_GetItem(row.get(), i % 3));
        std::optional<float> v;
        // A null item leaves `v` empty with GetItem's error set, which ends the loop.
        if (item) v = to_f32(item.get());
        ok = v.has_value();
        if (ok) set_component<i>(m, *v);
    });
    return ok ? std::optional(m) : std::nullopt;
}

// Sixteen bytes in the GUID layout, whose first three groups are little-endian; the struct
// keeps them in text order.
std::optional<UUniqueID> to_uuid(PyObject* data) {
    if (!sized_sequence(data, 16)) return std::nullopt;
    // Each item must convert as an integer from 0 to 255, or the call fails with that conversion's
    // error.
    ComponentType<ComponentKind::Uuid> given;
    for (Py_ssize_t i = 0; i < 16; ++i) {
        Ref item(PySequence_GetItem(data, i));
        if (!item) return std::nullopt;
        auto v = to_integer_via_long<std::uint8_t>(item.get());
        if (!v) return std::nullopt;
        given[i] = *v;
    }
    // This reverses the first four bytes and each of the next two pairs, and keeps the rest. Given
    // bytes 00 through 0F are stored as 03 02 01 00 05 04 07 06 08 09 … 0F.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    UUniqueID id;
    for (int i = 0; i < 16; ++i)
        id.inner[i] = given[order[i]];
    return id;
}

// The constructor of a struct made from one argument.
template <class T, const auto& Params, std::optional<T> (*Convert)(PyObject*)>
struct WholeConstructor {
    static constexpr Signature signature{name_of<T>(), name_of<T>(), Params, CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, Arguments<WholeConstructor> args) {
        // The single argument goes through Convert; on failure the null comes back with Convert's
        // error set.
        auto value = argument<0>(args, Convert);
        if (!value) return nullptr;
        return create_native(type, *value).release();
    }
};

constexpr Param data_params[] = {{"data"}};
constexpr Param bytes_params[] = {{"bytes"}};

// The constructor is chosen per struct: component-wise by default, one whole argument "data" for
// Matrix3x3 and "bytes" for UUniqueID.
template <class T> struct ConstructorOf {
    using type = ComponentConstructor<T>;
};
template <> struct ConstructorOf<Matrix3x3> {
    using type = WholeConstructor<Matrix3x3, data_params, to_matrix>;
};
template <> struct ConstructorOf<UUniqueID> {
    using type = WholeConstructor<UUniqueID, bytes_params, to_uuid>;
};

template <class T> Ref make_value_type() {
    using Ctor = typename ConstructorOf<T>::type;
    // Static per struct, so the table outlives this call; the type keeps its pointer.
    static std::vector<PyGetSetDef> getset = attributes<T>();
    return make_type({
        QualifiedName<T>::text.data(),
        sizeof(Native<T>),
        {
            {Py_tp_new, reinterpret_cast<void*>(construct<Ctor>)},
            {Py_tp_dealloc, reinterpret_cast<void*>(destroy_native<T>)},
            {Py_tp_getset, getset.data()},
            {Py_tp_str, reinterpret_cast<void*>(debug_str<T>)},
            {Py_tp_repr, reinterpret_cast<void*>(json_repr<T>)},
        },
        &Ctor::signature,
    });
}

template <class T> PyTypeObject* type_of() {
    return lazy_type<make_value_type<T>>();
}

} // namespace

PyTypeObject* vector3d_type() {
    return type_of<Vector3D>();
}
PyTypeObject* point_float_type() {
    return type_of<PointFloat>();
}
PyTypeObject* point_int_type() {
    return type_of<PointInt>();
}
PyTypeObject* point_uint_type() {
    return type_of<PointUInt>();
}
PyTypeObject* rect_float_type() {
    return type_of<RectFloat>();
}
PyTypeObject* rect_int_type() {
    return type_of<RectInt>();
}
PyTypeObject* rect_uint_type() {
    return type_of<RectUInt>();
}
PyTypeObject* size_int_type() {
    return type_of<SizeInt>();
}
PyTypeObject* size_uint_type() {
    return type_of<SizeUInt>();
}
PyTypeObject* size_float_type() {
    return type_of<SizeFloat>();
}
PyTypeObject* uunique_id_type() {
    return type_of<UUniqueID>();
}
PyTypeObject* color_type() {
    return type_of<Color>();
}
PyTypeObject* matrix3x3_type() {
    return type_of<Matrix3x3>();
}

// For each struct, defines the create_value_object overload and the extract_value specialization.
// Both use that struct's lazily built type, and extraction errors name the struct.
#define QZ_VALUE_OPS(T)                                                                            \
    Ref create_value_object(const T& value) {                                                      \
        return create_native(type_of<T>(), value);                                                 \
    }                                                                                              \
    template <> std::optional<T> extract_value<T>(PyObject * obj) {                                \
        return extract_native<T>(obj, type_of<T>(), name_of<T>());                                 \
    }

QZ_VALUE_OPS(Vector3D)
QZ_VALUE_OPS(PointFloat)
QZ_VALUE_OPS(PointInt)
QZ_VALUE_OPS(PointUInt)
QZ_VALUE_OPS(RectFloat)
QZ_VALUE_OPS(RectInt)
QZ_VALUE_OPS(RectUInt)
QZ_VALUE_OPS(SizeInt)
QZ_VALUE_OPS(SizeUInt)
QZ_VALUE_OPS(SizeFloat)
QZ_VALUE_OPS(UUniqueID)
QZ_VALUE_OPS(Color)
QZ_VALUE_OPS(Matrix3x3)

#undef QZ_VALUE_OPS

} // namespace qz::py
