#pragma once

#include "classes/field_type.hpp"
#include "core/value_structs.hpp"

#include <string_view>

namespace qz::py::exporting {

// Calls `f(name, value)` for each component of a value struct in storage order, with the value
// as its own type (float, std::int32_t, std::uint32_t or std::uint8_t).
template <ValueStruct T, class F> void for_each_component(const T& v, F&& f) {
    qz::for_each_component<T>(
        [&](auto i) { f(ValueLayout<T>::components[i].name, component<i>(v)); });
}

// Calls `f(T{})` with the value struct of a field type that has one, UUniqueID included;
// false for every other type.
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
    case FieldTag::Color:
        return f(Color{});
    default:
        return false;
    }
}

} // namespace qz::py::exporting
