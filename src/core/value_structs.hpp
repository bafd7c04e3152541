/*
 * Defines plain value structs and, for each one, a compile-time table of its name and of every
 * component's name, kind and byte offset. Generic code reaches a component by index: the kind
 * picks the C++ type, and memcpy at the offset reads or writes it. for_each_component visits each
 * index as a constant expression, so the type can vary from one component to the next. A
 * static_assert proves that every listed struct is packed in table order. A new struct therefore
 * needs its fields, a ValueLayout specialization and a place in that assertion.
 */
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qz {

// One layout each, shared by decoded values, default values and the Python value classes.
struct Vector3D {
    // Fields are declared in the order the table lists them; reordering fields without the table
    // breaks the packing check.
    float x = 0, y = 0, z = 0;
};
struct PointFloat {
    float x = 0, y = 0;
};
struct PointInt {
    std::int32_t x = 0, y = 0;
};
struct PointUInt {
    std::uint32_t x = 0, y = 0;
};
struct RectFloat {
    float left = 0, top = 0, right = 0, bottom = 0;
};
struct RectInt {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct RectUInt {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SizeInt {
    std::int32_t x = 0, y = 0;
};
struct SizeUInt {
    std::uint32_t x = 0, y = 0;
};
struct SizeFloat {
    float x = 0, y = 0;
};
// Kept in the order its text form prints the bytes.
struct UUniqueID {
    // Held as one 16-byte component, so it is read, written and printed whole rather than byte by
    // byte.
    std::array<std::uint8_t, 16> inner{};
};
struct Color {
    // Four single-byte channels, so the struct is exactly 4 bytes.
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct Matrix3x3 {
    float x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0, x3 = 0, y3 = 0, z3 = 0;
};

// The storage types a component can have; each needs a matching ComponentTypeOf specialization
// below.
enum class ComponentKind : std::uint8_t { F32, I32, U32, U8, Uuid };

// Left undefined for any kind without a specialization, so an unmapped kind fails to compile.
template <ComponentKind K> struct ComponentTypeOf;
template <> struct ComponentTypeOf<ComponentKind::F32> {
    using type = float;
};
template <> struct ComponentTypeOf<ComponentKind::I32> {
    using type = std::int32_t;
};
template <> struct ComponentTypeOf<ComponentKind::U32> {
    using type = std::uint32_t;
};
template <> struct ComponentTypeOf<ComponentKind::U8> {
    using type = std::uint8_t;
};
template <> struct ComponentTypeOf<ComponentKind::Uuid> {
    using type = std::array<std::uint8_t, 16>;
};
// Maps a kind to the C++ type its bytes are copied as, e.g. U32 to std::uint32_t.
template <ComponentKind K> using ComponentType = typename ComponentTypeOf<K>::type;

// One table entry. name is the member's spelling, used as the key in debug and JSON text. offset
// is the byte offset in the struct. kind must match the member's real type, or component copies
// the wrong number of bytes.
struct Component {
    std::string_view name;
    ComponentKind kind;
    std::size_t offset;
};

// Each struct's table: its name and its components in storage order. The texts, the Python
// classes, the readers and the exporters all take the components from here.
template <class T> struct ValueLayout;

// Any type with a ValueLayout specialization that provides a name and a components table
// qualifies; the generic functions below accept only these.
template <class T>
concept ValueStruct = requires {
    { ValueLayout<T>::name } -> std::convertible_to<std::string_view>;
    ValueLayout<T>::components;
};

// Stringizes the member, so a field's text key always equals its C++ name, and takes its offset
// with offsetof.
#define QZ_COMPONENT(T, member, kind)                                                              \
    Component {                                                                                    \
        #member, ComponentKind::kind, offsetof(T, member)                                          \
    }
// For structs whose two components are x and y; name becomes the type's spelling, e.g.
// "PointFloat".
#define QZ_XY_LAYOUT(T, kind)                                                                      \
    template <> struct ValueLayout<T> {                                                            \
        static constexpr std::string_view name = #T;                                               \
        static constexpr std::array components = {QZ_COMPONENT(T, x, kind),                        \
                                                  QZ_COMPONENT(T, y, kind)};                       \
    };
// For the four-edge structs, listed left, top, right, bottom to match their field order.
#define QZ_RECT_LAYOUT(T, kind)                                                                    \
    template <> struct ValueLayout<T> {                                                            \
        static constexpr std::string_view name = #T;                                               \
        static constexpr std::array components = {                                                 \
            QZ_COMPONENT(T, left, kind), QZ_COMPONENT(T, top, kind), QZ_COMPONENT(T, right, kind), \
            QZ_COMPONENT(T, bottom, kind)};                                                        \
    };

// Written out because its third component, z, fits neither macro.
template <> struct ValueLayout<Vector3D> {
    static constexpr std::string_view name = "Vector3D";
    static constexpr std::array components = {QZ_COMPONENT(Vector3D, x, F32),
                                              QZ_COMPONENT(Vector3D, y, F32),
                                              QZ_COMPONENT(Vector3D, z, F32)};
};
QZ_XY_LAYOUT(PointFloat, F32)
QZ_XY_LAYOUT(PointInt, I32)
QZ_XY_LAYOUT(PointUInt, U32)
QZ_RECT_LAYOUT(RectFloat, F32)
QZ_RECT_LAYOUT(RectInt, I32)
QZ_RECT_LAYOUT(RectUInt, U32)
QZ_XY_LAYOUT(SizeInt, I32)
QZ_XY_LAYOUT(SizeUInt, U32)
QZ_XY_LAYOUT(SizeFloat, F32)
template <> struct ValueLayout<UUniqueID> {
    static constexpr std::string_view name = "UUniqueID";
    // A single component whose type is the whole 16-byte array.
    static constexpr std::array components = {QZ_COMPONENT(UUniqueID, inner, Uuid)};
};
template <> struct ValueLayout<Color> {
    static constexpr std::string_view name = "Color";
    static constexpr std::array components = {
        QZ_COMPONENT(Color, r, U8), QZ_COMPONENT(Color, g, U8), QZ_COMPONENT(Color, b, U8),
        QZ_COMPONENT(Color, a, U8)};
};
// Nine floats row by row, offsets 0 to 32, 36 bytes in all.
template <> struct ValueLayout<Matrix3x3> {
    static constexpr std::string_view name = "Matrix3x3";
    static constexpr std::array components = {
        QZ_COMPONENT(Matrix3x3, x1, F32), QZ_COMPONENT(Matrix3x3, y1, F32),
        QZ_COMPONENT(Matrix3x3, z1, F32), QZ_COMPONENT(Matrix3x3, x2, F32),
        QZ_COMPONENT(Matrix3x3, y2, F32), QZ_COMPONENT(Matrix3x3, z2, F32),
        QZ_COMPONENT(Matrix3x3, x3, F32), QZ_COMPONENT(Matrix3x3, y3, F32),
        QZ_COMPONENT(Matrix3x3, z3, F32)};
};

#undef QZ_RECT_LAYOUT
#undef QZ_XY_LAYOUT
#undef QZ_COMPONENT

template <class T, std::size_t I>
using ComponentTypeAt = ComponentType<ValueLayout<T>::components[I].kind>;

// Component I of a value, and its replacement.
template <std::size_t I, ValueStruct T> ComponentTypeAt<T, I> component(const T& value) noexcept {
    // Left uninitialized because memcpy then fills every byte of it.
    ComponentTypeAt<T, I> out;
    // Copies sizeof out bytes from the recorded offset; for RectInt, component<2> reads the 4
    // bytes at offset 8 as the right edge.
    std::memcpy(
        &out, reinterpret_cast<const unsigned char*>(&value) + ValueLayout<T>::components[I].offset,
        sizeof out);
    return out;
}
template <std::size_t I, ValueStruct T>
void set_component(T& value, const ComponentTypeAt<T, I>& v) noexcept {
    // Overwrites only that component's bytes and leaves the others as they were.
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + ValueLayout<T>::components[I].offset, &v,
                sizeof v);
}

// Calls `f(std::integral_constant<std::size_t, I>{})` for each component I, in order.
template <ValueStruct T, class F> constexpr void for_each_component(F&& f) {
    // An immediately invoked templated lambda expands the index pack. The comma fold calls f once
    // per index, 0 upward, each with its own integral_constant type, so the callee can use i as a
    // template argument, e.g. component<i>.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<ValueLayout<T>::components.size()>{});
}

// Each struct is its components in table order with nothing between them, which lets the
// binary formats read and write a whole struct at once.
template <ValueStruct T> constexpr bool packed_in_table_order() {
    // at is where the next component must start if there is no padding.
    std::size_t at = 0;
    bool packed = true;
    for_each_component<T>([&](auto i) {
        // Each offset must equal the sum of the sizes before it, e.g. Color: 0, 1, 2, 3.
        packed = packed && ValueLayout<T>::components[i].offset == at;
        at += sizeof(ComponentTypeAt<T, i>);
    });
    // The total must also equal sizeof(T), which rules out trailing padding and fields the table
    // leaves out; trivial copyability lets the bytes be copied as a block.
    return packed && at == sizeof(T) && std::is_trivially_copyable_v<T>;
}
static_assert(packed_in_table_order<Vector3D>() && packed_in_table_order<PointFloat>() &&
              packed_in_table_order<PointInt>() && packed_in_table_order<PointUInt>() &&
              packed_in_table_order<RectFloat>() && packed_in_table_order<RectInt>() &&
              packed_in_table_order<RectUInt>() && packed_in_table_order<SizeInt>() &&
              packed_in_table_order<SizeUInt>() && packed_in_table_order<SizeFloat>() &&
              packed_in_table_order<UUniqueID>() && packed_in_table_order<Color>() &&
              packed_in_table_order<Matrix3x3>());

} // namespace qz
