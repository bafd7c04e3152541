#pragma once

#include "core/value_structs.hpp"
#include "python/binding/ref.hpp"

#include <optional>

namespace qz::py {

// A new Python object of the value class holding a copy of `value`.
Ref create_value_object(const Vector3D& value);
Ref create_value_object(const PointFloat& value);
Ref create_value_object(const PointInt& value);
Ref create_value_object(const PointUInt& value);
Ref create_value_object(const RectFloat& value);
Ref create_value_object(const RectInt& value);
Ref create_value_object(const RectUInt& value);
Ref create_value_object(const SizeInt& value);
Ref create_value_object(const SizeUInt& value);
Ref create_value_object(const SizeFloat& value);
Ref create_value_object(const UUniqueID& value);
Ref create_value_object(const Color& value);
Ref create_value_object(const Matrix3x3& value);

// A copy of the struct held by `obj`, or the conversion TypeError naming the class, or
// "Already mutably borrowed".
template <class T> std::optional<T> extract_value(PyObject* obj);

} // namespace qz::py
