/*
 * Declares the plain value layouts (vectors, points, rectangles, sizes, colours, unique IDs and
 * 3x3 matrices), each zero by default. Each layout has two text renderers: a debug form that names
 * the type and its fields, and a compact JSON form that names only the fields. debug_text and
 * json_text wrap either renderer to return a fresh string for any of these types.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qz {

// One layout each, shared by decoded values, default values and the Python value classes.
struct Vector3D {
    float x = 0, y = 0, z = 0;
};
struct PointFloat {
    float x = 0, y = 0;
};
struct PointInt {
    // Integer fields print as integers in both text forms. Unsigned ones pass through a signed
    // 64-bit value, which holds every uint32 exactly.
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
    // The braces value-initialize all sixteen bytes to zero.
    std::array<std::uint8_t, 16> inner{};
};
struct Color {
    // Each channel is one byte and prints as a number from 0 to 255.
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct Matrix3x3 {
    // Three groups of x, y, z, printed in this order by both text forms.
    float x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0, x3 = 0, y3 = 0, z3 = 0;
};

// Debug text: "Vector3D { x: 1.0, y: -2.5, z: 0.0 }".
void append_debug(std::string& out, const Vector3D& v);
// Each overload appends and never clears `out`, so several values can share one buffer.
void append_debug(std::string& out, const PointFloat& v);
void append_debug(std::string& out, const PointInt& v);
void append_debug(std::string& out, const PointUInt& v);
void append_debug(std::string& out, const RectFloat& v);
void append_debug(std::string& out, const RectInt& v);
void append_debug(std::string& out, const RectUInt& v);
void append_debug(std::string& out, const SizeInt& v);
void append_debug(std::string& out, const SizeUInt& v);
void append_debug(std::string& out, const SizeFloat& v);
void append_debug(std::string& out, const UUniqueID& v);
void append_debug(std::string& out, const Color& v);
void append_debug(std::string& out, const Matrix3x3& v);

// Compact JSON: {"x":1.0,"y":2.0,"z":3.0}.
void append_json(std::string& out, const Vector3D& v);
void append_json(std::string& out, const PointFloat& v);
void append_json(std::string& out, const PointInt& v);
void append_json(std::string& out, const PointUInt& v);
void append_json(std::string& out, const RectFloat& v);
void append_json(std::string& out, const RectInt& v);
void append_json(std::string& out, const RectUInt& v);
void append_json(std::string& out, const SizeInt& v);
void append_json(std::string& out, const SizeUInt& v);
void append_json(std::string& out, const SizeFloat& v);
void append_json(std::string& out, const UUniqueID& v);
void append_json(std::string& out, const Color& v);
void append_json(std::string& out, const Matrix3x3& v);

// Uses whichever append_debug overload matches T; a type without one fails to compile.
template <class T> std::string debug_text(const T& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

// As debug_text, through the matching append_json overload.
template <class T> std::string json_text(const T& v) {
    std::string out;
    append_json(out, v);
    return out;
}

} // namespace qz
