/*
 * Builds the Python classes for the fixed-size value structs and converts between their fields and
 * Python objects. Each struct's `Info` lists its components as name, storage kind and byte offset.
 * One table drives the attribute getters and setters, the component-wise constructor and the
 * registered attribute list. The getters and setters read and write raw bytes at those offsets.
 * Matrix3x3 takes a nested 3×3 sequence and UUniqueID takes 16 bytes instead, and `ConstructorOf`
 * picks which constructor a type gets. The public functions at the end hand out each type and
 * create or extract its objects.
 */
#include "python/value_classes.hpp"

#include "python/binding/callable.hpp"
#include "python/binding/convert.hpp"
#include "python/binding/native.hpp"
#include "python/binding/type_builder.hpp"
#include "python/module_items.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qz::py {

namespace {

// Storage widths the byte copies rely on: F32, I32 and U32 take 4 bytes, U8 takes 1.
enum class Kind { F32, I32, U32, U8 };

// One field of a struct. `name` is at once the Python attribute name, the constructor parameter
// name and the name TypeErrors report; `offset` is the field's byte offset inside the struct.
struct Component {
    const char* name;
    Kind kind;
    std::size_t offset;
};

// Stringizes the field, so the Python name always equals the C++ member name.
#define QZ_C(T, field, kind)                                                                       \
    Component {                                                                                    \
        #field, Kind::kind, offsetof(T, field)                                                     \
    }

// Per struct: its Python name and components in storage order.
template <class T> struct Info;

// Component order here is the constructor's positional order: Vector3D(x, y, z).
template <> struct Info<Vector3D> {
    static constexpr const char* name = "Vector3D";
    static constexpr const char* qualified = "builtins.Vector3D";
    static constexpr std::array components = {QZ_C(Vector3D, x, F32), QZ_C(Vector3D, y, F32),
                                              QZ_C(Vector3D, z, F32)};
};

// Two-component structs named by their C++ type, with fields x and y of one kind.
#define QZ_XY_INFO(T, kind)                                                                        \
    template <> struct Info<T> {                                                                   \
        static constexpr const char* name = #T;                                                    \
        static constexpr const char* qualified = "builtins." #T;                                   \
        static constexpr std::array components = {QZ_C(T, x, kind), QZ_C(T, y, kind)};             \
    };
// Four-component rectangles in the order left, top, right, bottom.
#define QZ_RECT_INFO(T, kind)                                                                      \
    template <> struct Info<T> {                                                                   \
        static constexpr const char* name = #T;                                                    \
        static constexpr const char* qualified = "builtins." #T;                                   \
        static constexpr std::array components = {QZ_C(T, left, kind), QZ_C(T, top, kind),         \
                                                  QZ_C(T, right, kind), QZ_C(T, bottom, kind)};    \
    };

QZ_XY_INFO(PointFloat, F32)
QZ_XY_INFO(PointInt, I32)
QZ_XY_INFO(PointUInt, U32)
QZ_XY_INFO(SizeInt, I32)
QZ_XY_INFO(SizeUInt, U32)
QZ_XY_INFO(SizeFloat, F32)
QZ_RECT_INFO(RectFloat, F32)
QZ_RECT_INFO(RectInt, I32)
QZ_RECT_INFO(RectUInt, U32)

template <> struct Info<Color> {
    // Colors take each channel as one byte, so the setters and the constructor accept only what
    // `to_u8` converts.
    static constexpr const char* name = "Color";
    static constexpr const char* qualified = "builtins.Color";
    static constexpr std::array components = {QZ_C(Color, r, U8), QZ_C(Color, g, U8),
                                              QZ_C(Color, b, U8), QZ_C(Color, a, U8)};
};

template <> struct Info<Matrix3x3> {
    // The nine cells in row order; `MatrixConstructor` fills them in this same order.
    static constexpr const char* name = "Matrix3x3";
    static constexpr const char* qualified = "builtins.Matrix3x3";
    static constexpr std::array components = {
        QZ_C(Matrix3x3, x1, F32), QZ_C(Matrix3x3, y1, F32), QZ_C(Matrix3x3, z1, F32),
        QZ_C(Matrix3x3, x2, F32), QZ_C(Matrix3x3, y2, F32), QZ_C(Matrix3x3, z2, F32),
        QZ_C(Matrix3x3, x3, F32), QZ_C(Matrix3x3, y3, F32), QZ_C(Matrix3x3, z3, F32)};
};

// No components, so the type gets no attributes and `ComponentConstructor` is replaced by
// `UuidConstructor`.
template <> struct Info<UUniqueID> {
    static constexpr const char* name = "UUniqueID";
    static constexpr const char* qualified = "builtins.UUniqueID";
    static constexpr std::array<Component, 0> components = {};
};

#undef QZ_XY_INFO
#undef QZ_RECT_INFO
#undef QZ_C

// Copies the converted value byte-wise into a possibly unaligned spot inside a struct. An empty
// optional means the conversion failed, and false is passed on.
template <class T> bool store(std::optional<T> value, void* target) {
    if (!value) return false;
    std::memcpy(target, &*value, sizeof *value);
    return true;
}

// Converts one component value; TypeErrors name the parameter or attribute.
bool convert_component(const Component& c, PyObject* value, void* target) {
    // Each kind converts to its own width, and `argument` ties any failure to the component's
    // name.
    switch (c.kind) {
    case Kind::F32:
        return store(argument(c.name, to_f32(value)), target);
    case Kind::I32:
        return store(argument(c.name, to_i32(value)), target);
    case Kind::U32:
        return store(argument(c.name, to_u32(value)), target);
    case Kind::U8:
        return store(argument(c.name, to_u8(value)), target);
    }
    return false;
}

// Builds the Python number for the component stored at `source`. The memcpy reads the field
// through a byte pointer without a typed, possibly unaligned access.
PyObject* read_component(const Component& c, const void* source) {
    switch (c.kind) {
    case Kind::F32: {
        float v;
        std::memcpy(&v, source, sizeof v);
        return PyFloat_FromDouble(v);
    }
    case Kind::I32: {
        std::int32_t v;
        std::memcpy(&v, source, sizeof v);
        return PyLong_FromLong(v);
    }
    case Kind::U32: {
        std::uint32_t v;
        std::memcpy(&v, source, sizeof v);
        return PyLong_FromUnsignedLong(v);
    }
    case Kind::U8:
        // A single byte needs no copy to read it.
        return PyLong_FromLong(*static_cast<const std::uint8_t*>(source));
    }
    return nullptr;
}

// Attribute getter. `closure` is the `Component` that `make_value_type` registered for this
// attribute. The shared access must be held before the struct is read; when it cannot be taken,
// null is returned.
template <class T> PyObject* get_component(PyObject* self, void* closure) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        const auto& c = *static_cast<const Component*>(closure);
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&native_cast<T>(self)->value);
        return read_component(c, bytes + c.offset);
    });
}

// Attribute setter. It returns 0 on success and -1 with the error set.
template <class T> int set_component(PyObject* self, PyObject* value, void* closure) noexcept {
    return guard<int>(-1, [&]() -> int {
        const auto& c = *static_cast<const Component*>(closure);
        if (value == nullptr) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        // Converting may run Python code, so it happens before the object is touched.
        unsigned char converted[4];
        // Four bytes hold the widest kind.
        if (!convert_component(c, value, converted)) return -1;
        // Only after a successful conversion is exclusive access taken and the field overwritten,
        // so a failed conversion leaves the object unchanged.
        auto access = ExclusiveAccess::take(self);
        if (!access) return -1;
        auto* bytes = reinterpret_cast<unsigned char*>(&native_cast<T>(self)->value);
        // Writes just the component's width, so the neighbouring fields are left alone.
        std::memcpy(bytes + c.offset, converted, c.kind == Kind::U8 ? 1 : 4);
        return 0;
    });
}

// `str()` of the object, built from `debug_text` of the struct under shared access.
template <class T> PyObject* debug_str(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        return make_str(debug_text(native_cast<T>(self)->value)).release();
    });
}

// `repr()` of the object, built from `json_text` of the struct.
template <class T> PyObject* json_repr(PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        auto access = SharedAccess::take(self);
        if (!access) return nullptr;
        return make_str(json_text(native_cast<T>(self)->value)).release();
    });
}

template <class T> PyTypeObject* type_of();

// The constructor of a struct whose parameters are its components.
template <class T> struct ComponentConstructor {
    // Built at compile time: one parameter per component, in the same order, so `args[i]` in
    // `call` belongs to `components[i]`.
    static constexpr auto params = [] {
        std::array<Param, Info<T>::components.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = Param{Info<T>::components[i].name};
        return out;
    }();
    static constexpr Signature signature{Info<T>::name, Info<T>::name, params,
                                         CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, PyObject* const* args) {
        // Starts from a zeroed struct, and each argument is converted straight into its field's
        // offset. The first failing argument returns null, and no object is made.
        T value{};
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        for (std::size_t i = 0; i < Info<T>::components.size(); ++i) {
            const Component& c = Info<T>::components[i];
            if (!convert_component(c, args[i], bytes + c.offset)) return nullptr;
        }
        return create_native(type, value).release();
    }
};

// The length of a sequence argument, or -1 with the error set.
Py_ssize_t sequence_length(PyObject* obj, const char* name, Py_ssize_t expected) {
    // Anything that is not a sequence gets the conversion error, then the parameter name is added
    // to it.
    if (!PySequence_Check(obj)) {
        raise_conversion(obj, "Sequence");
        wrap_argument_error(name);
        return -1;
    }
    const Py_ssize_t length = PySequence_Size(obj);
    // PySequence_Size has already set the error.
    if (length < 0) return -1;
    // For a two-element row where three are expected, the message reads "expected a sequence of
    // length 3 (got 2)". If formatting the message fails, that failure's own error stays set.
    if (length != expected) {
        Ref text(
            PyUnicode_FromFormat("expected a sequence of length %zd (got %zd)", expected, length));
        if (text) PyErr_SetObject(PyExc_ValueError, text.get());
        return -1;
    }
    return length;
}

// The single parameter of the Matrix3x3 constructor.
constexpr Param data_params[] = {{"data"}};

struct MatrixConstructor {
    static constexpr Signature signature{"Matrix3x3", "Matrix3x3", data_params,
                                         CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, PyObject* const* args) {
        PyObject* data = args[0];
        // The outer sequence must hold exactly three rows.
        if (sequence_length(data, "data", 3) < 0) return nullptr;
        float cells[9];
        for (Py_ssize_t i = 0; i < 3; ++i) {
            Ref row(PySequence_GetItem(data, i));
            // Each row must itself be a sequence of three. Errors about rows and cells all name
            // `data`.
            if (!row || sequence_length(row.get(), "data", 3) < 0) return nullptr;
            for (Py_ssize_t j = 0; j < 3; ++j) {
                Ref item(PySequence_GetItem(row.get(), j));
                if (!item) return nullptr;
                auto v = argument("data", to_f32(item.get()));
                if (!v) return nullptr;
                // Row-major order: row 1, column 2 lands in cells[5], which is z2.
                cells[i * 3 + j] = *v;
            }
        }
        // The aggregate fields take the cells in component order.
        Matrix3x3 m{cells[0], cells[1], cells[2], cells[3], cells[4],
                    cells[5], cells[6], cells[7], cells[8]};
        return create_native(type, m).release();
    }
};

constexpr Param bytes_params[] = {{"bytes"}};

struct UuidConstructor {
    static constexpr Signature signature{"UUniqueID", "UUniqueID", bytes_params,
                                         CallKind::Constructor};
    static PyObject* call(PyTypeObject* type, PyObject* const* args) {
        PyObject* data = args[0];
        // Exactly 16 items, each converted by `to_u8`.
        if (sequence_length(data, "bytes", 16) < 0) return nullptr;
        std::uint8_t given[16];
        for (Py_ssize_t i = 0; i < 16; ++i) {
            Ref item(PySequence_GetItem(data, i));
            if (!item) return nullptr;
            auto v = argument("bytes", to_u8(item.get()));
            if (!v) return nullptr;
            given[i] = *v;
        }
        // The given layout has its first three groups little-endian; we keep text order.
        static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        UUniqueID id;
        // Given bytes 00 01 02 … 0F, this stores 03 02 01 00 05 04 07 06 08 09 … 0F: the first
        // three groups are reversed and the last eight bytes are kept as they are.
        for (int i = 0; i < 16; ++i)
            id.inner[i] = given[order[i]];
        return create_native(type, id).release();
    }
};

// Most structs are built from their components; the two specializations below choose the other
// constructors.
template <class T> struct ConstructorOf {
    using type = ComponentConstructor<T>;
};
template <> struct ConstructorOf<Matrix3x3> {
    using type = MatrixConstructor;
};
template <> struct ConstructorOf<UUniqueID> {
    using type = UuidConstructor;
};

template <class T> Ref make_value_type() {
    using Ctor = typename ConstructorOf<T>::type;
    // Static and built once per T, because the type keeps pointers into this array for as long as
    // it lives. Each closure points into the constexpr `components` array, which lives just as
    // long.
    static std::vector<PyGetSetDef> getset = [] {
        std::vector<PyGetSetDef> defs;
        for (const Component& c : Info<T>::components)
            defs.push_back(
                {c.name, get_component<T>, set_component<T>, nullptr, const_cast<Component*>(&c)});
        // The all-null entry ends the list, as CPython's getset arrays require.
        defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        return defs;
    }();
    // Builds the heap type from the qualified name, the object size of `Native<T>`, the slots and
    // the chosen constructor's signature.
    return make_type({
        Info<T>::qualified,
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

// Each struct's type is made through `lazy_type` from `make_value_type<T>`.
template <class T> PyTypeObject* type_of() {
    return lazy_type<make_value_type<T>>();
}

} // namespace

// One accessor per struct class.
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

// For each struct, defines the function that wraps a struct in a new object of its class. It also
// defines the `extract_value` specialization, which passes the class and its Python name to
// `extract_native`.
#define QZ_VALUE_OPS(T)                                                                            \
    Ref create_value_object(const T& value) {                                                      \
        return create_native(type_of<T>(), value);                                                 \
    }                                                                                              \
    template <> std::optional<T> extract_value<T>(PyObject * obj) {                                \
        return extract_native<T>(obj, type_of<T>(), Info<T>::name);                                \
    }

// One pair of these functions per value class, for the same thirteen structs that have accessors
// above.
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
