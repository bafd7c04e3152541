/*
 * Renders each value struct as debug text or compact JSON through two shared writers. Both writers
 * take a list of named components, each tagged as a float or an integer. Macros produce the
 * renderers of the two-field and four-field structs. The vector, colour and matrix renderers are
 * written out in full. The unique-ID renderer prints its bytes as one string through the unique-ID
 * text routine.
 */
#include "classes/value_structs.hpp"
#include "core/float_text.hpp"
#include "core/text.hpp"
#include "core/uuid_text.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace qz {

namespace {

// One component of a struct for either text form.
struct Part {
    std::string_view name;
    // The kind picks which of the two values is printed; the other stays zero.
    enum { F32, I64 } kind;
    float f;
    // long long holds every int32 and uint32 field and Color's byte channels exactly.
    long long i;
};

Part f(std::string_view name, float v) {
    return {name, Part::F32, v, 0};
}
// Used for signed and unsigned fields alike, so a uint32 of 4294967295 prints as that number, not
// as -1.
Part i(std::string_view name, long long v) {
    return {name, Part::I64, 0, v};
}

// Writes `Name { a: 1, b: 2 }`, with ", " only between parts, so an empty list would give `Name {
// }`.
void debug(std::string& out, std::string_view type, std::initializer_list<Part> parts) {
    out.append(type);
    out.append(" { ");
    bool first = true;
    for (const Part& p : parts) {
        if (!first) out.append(", ");
        first = false;
        out.append(p.name);
        out.append(": ");
        if (p.kind == Part::F32)
            append_debug(out, p.f);
        else
            append_int(out, p.i);
    }
    out.append(" }");
}

// Writes `{"a":1,"b":2}` with no spaces. Names go between quotes unescaped; the names given in
// this file are plain field names that need no escaping.
void json(std::string& out, std::initializer_list<Part> parts) {
    out.push_back('{');
    bool first = true;
    for (const Part& p : parts) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out.append(p.name);
        out.append("\":");
        if (p.kind == Part::F32)
            append_json_f32(out, p.f);
        else
            append_int(out, p.i);
    }
    out.push_back('}');
}

} // namespace

// Defines both renderers of an x/y struct. `make` is f or i and picks the part kind, and #T is the
// type name in the debug form; e.g. QZ_XY(PointInt, i) prints `PointInt { x: 3, y: -4 }`.
#define QZ_XY(T, make)                                                                             \
    void append_debug(std::string& out, const T& v) {                                              \
        debug(out, #T, {make("x", v.x), make("y", v.y)});                                          \
    }                                                                                              \
    void append_json(std::string& out, const T& v) {                                               \
        json(out, {make("x", v.x), make("y", v.y)});                                               \
    }

// As QZ_XY, for left, top, right and bottom, printed in that order.
#define QZ_RECT(T, make)                                                                           \
    void append_debug(std::string& out, const T& v) {                                              \
        debug(out, #T,                                                                             \
              {make("left", v.left), make("top", v.top), make("right", v.right),                   \
               make("bottom", v.bottom)});                                                         \
    }                                                                                              \
    void append_json(std::string& out, const T& v) {                                               \
        json(out, {make("left", v.left), make("top", v.top), make("right", v.right),               \
                   make("bottom", v.bottom)});                                                     \
    }

// Each line defines the debug and JSON renderers of one struct; float structs use f, integer ones
// i.
QZ_XY(PointFloat, f)
QZ_XY(PointInt, i)
QZ_XY(PointUInt, i)
QZ_XY(SizeInt, i)
QZ_XY(SizeUInt, i)
QZ_XY(SizeFloat, f)
QZ_RECT(RectFloat, f)
QZ_RECT(RectInt, i)
QZ_RECT(RectUInt, i)

#undef QZ_XY
#undef QZ_RECT

void append_debug(std::string& out, const Vector3D& v) {
    debug(out, "Vector3D", {f("x", v.x), f("y", v.y), f("z", v.z)});
}
void append_json(std::string& out, const Vector3D& v) {
    json(out, {f("x", v.x), f("y", v.y), f("z", v.z)});
}

void append_debug(std::string& out, const Color& v) {
    // The channels are uint8_t and go through i, so they print as numbers such as 255 rather than
    // as characters.
    debug(out, "Color", {i("r", v.r), i("g", v.g), i("b", v.b), i("a", v.a)});
}
void append_json(std::string& out, const Color& v) {
    json(out, {i("r", v.r), i("g", v.g), i("b", v.b), i("a", v.a)});
}

void append_debug(std::string& out, const Matrix3x3& v) {
    // Nine parts from x1 through z3, all on one line of debug text.
    debug(out, "Matrix3x3",
          {f("x1", v.x1), f("y1", v.y1), f("z1", v.z1), f("x2", v.x2), f("y2", v.y2), f("z2", v.z2),
           f("x3", v.x3), f("y3", v.y3), f("z3", v.z3)});
}
void append_json(std::string& out, const Matrix3x3& v) {
    json(out, {f("x1", v.x1), f("y1", v.y1), f("z1", v.z1), f("x2", v.x2), f("y2", v.y2),
               f("z2", v.z2), f("x3", v.x3), f("y3", v.y3), f("z3", v.z3)});
}

void append_debug(std::string& out, const UUniqueID& v) {
    // The bytes are not split into parts: both forms print one unique-ID text, bare in debug and
    // as a quoted string in JSON.
    out.append("UUniqueID { inner: ");
    append_uuid_text(out, v.inner);
    out.append(" }");
}
void append_json(std::string& out, const UUniqueID& v) {
    out.append("{\"inner\":\"");
    append_uuid_text(out, v.inner);
    out.append("\"}");
}

} // namespace qz
