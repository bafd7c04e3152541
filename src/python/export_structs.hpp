#pragma once

#include "classes/field_type.hpp"
#include "classes/value_structs.hpp"

#include <string_view>

namespace qz::py::exporting {

// Calls `f(name, value)` for each component of a value struct in storage order, with the value
// as its own type (float, std::int32_t, std::uint32_t or std::uint8_t).
template <class F> void for_each_component(const Vector3D& v, F&& f) {
    f("x", v.x), f("y", v.y), f("z", v.z);
}
template <class F> void for_each_component(const PointFloat& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const PointInt& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const PointUInt& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const SizeInt& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const SizeUInt& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const SizeFloat& v, F&& f) {
    f("x", v.x), f("y", v.y);
}
template <class F> void for_each_component(const RectFloat& v, F&& f) {
    f("left", v.left), f("top", v.top), f("right", v.right), f("bottom", v.bottom);
}
template <class F> void for_each_component(const RectInt& v, F&& f) {
    f("left", v.left), f("top", v.top), f("right", v.right), f("bottom", v.bottom);
}
template <class F> void for_each_component(const RectUInt& v, F&& f) {
    f("left", v.left), f("top", v.top), f("right", v.right), f("bottom", v.bottom);
}
template <class F> void for_each_component(const Color& v, F&& f) {
    f("r", v.r), f("g", v.g), f("b", v.b), f("a", v.a);
}
template <class F> void for_each_component(const Matrix3x3& v, F&& f) {
    f("x1", v.x1), f("y1", v.y1), f("z1", v.z1), f("x2", v.x2), f("y2", v.y2), f("z2", v.z2),
        f("x3", v.x3), f("y3", v.y3), f("z3", v.z3);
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
