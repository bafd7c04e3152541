#pragma once

#include "classes/field_type.hpp"
#include "core/value_structs.hpp"

#include <cstdint>
#include <string_view>

namespace qz::py::exporting {

// Calls `f(name, value)` for each component of a value struct in storage order, with the value
// as its own type (float, std::int32_t, std::uint32_t or std::uint8_t).
template <ValueStruct T, class F> void for_each_component(const T& v, F&& f) {
    qz::for_each_component<T>(
        [&](auto i) { f(ValueLayout<T>::components[i].name, component<i>(v)); });
}

// The field types whose values are integers, and those whose values are value structs.
constexpr bool is_integer_tag(FieldTag tag) {
    return (tag >= FieldTag::U8 && tag <= FieldTag::I64) || tag == FieldTag::Gid ||
           tag == FieldTag::BitInt;
}
constexpr bool is_struct_tag(FieldTag tag) {
    return tag >= FieldTag::Vector3D && tag <= FieldTag::Color;
}

// Calls `f(T{})` with the native integer type of an integer field type; Gid and BitInt are
// 64 unsigned bits, whatever the bit count.
template <class F> bool with_integer_type(FieldTag tag, F&& f) {
    switch (tag) {
    case FieldTag::U8:
        return f(std::uint8_t{});
    case FieldTag::I8:
        return f(std::int8_t{});
    case FieldTag::U16:
        return f(std::uint16_t{});
    case FieldTag::I16:
        return f(std::int16_t{});
    case FieldTag::U32:
        return f(std::uint32_t{});
    case FieldTag::I32:
        return f(std::int32_t{});
    case FieldTag::I64:
        return f(std::int64_t{});
    default:
        return f(std::uint64_t{});
    }
}

// Calls `f(T{})` with the value struct of a value-struct field type, UUniqueID included.
template <class F> bool with_struct_type(FieldTag tag, F&& f) {
    switch (tag) {
    case FieldTag::Vector3D:
        return f(Vector3D{});
    case FieldTag::PointFloat:
        return f(PointFloat{});
    case FieldTag::PointInt:
        return f(PointInt{});
    case FieldTag::PointUInt:
        return f(PointUInt{});
    case FieldTag::RectFloat:
        return f(RectFloat{});
    case FieldTag::RectInt:
        return f(RectInt{});
    case FieldTag::RectUInt:
        return f(RectUInt{});
    case FieldTag::Matrix3x3:
        return f(Matrix3x3{});
    case FieldTag::SizeInt:
        return f(SizeInt{});
    case FieldTag::SizeFloat:
        return f(SizeFloat{});
    case FieldTag::SizeUInt:
        return f(SizeUInt{});
    case FieldTag::UUniqueID:
        return f(UUniqueID{});
    default:
        return f(Color{});
    }
}

} // namespace qz::py::exporting
