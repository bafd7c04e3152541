#pragma once

#include "core/float_text.hpp"
#include "core/text.hpp"
#include "core/uuid_text.hpp"
#include "core/value_structs.hpp"

#include <string>

namespace qz {

// The two text forms of a value struct, written from its table.

// Debug text: "Vector3D { x: 1.0, y: -2.5, z: 0.0 }", a UUID in its text form unquoted.
template <ValueStruct T> void append_debug(std::string& out, const T& value) {
    out.append(ValueLayout<T>::name);
    out.append(" { ");
    for_each_component<T>([&](auto i) {
        if (i > 0) out.append(", ");
        out.append(ValueLayout<T>::components[i].name);
        out.append(": ");
        const auto v = component<i>(value);
        if constexpr (std::is_floating_point_v<decltype(v)>)
            append_debug(out, v);
        else if constexpr (std::is_integral_v<decltype(v)>)
            append_int(out, v);
        else
            append_uuid_text(out, v);
    });
    out.append(" }");
}

// Compact JSON: {"x":1.0,"y":2.0,"z":3.0}, a UUID as a string.
template <ValueStruct T> void append_json(std::string& out, const T& value) {
    out.push_back('{');
    for_each_component<T>([&](auto i) {
        if (i > 0) out.push_back(',');
        out.push_back('"');
        out.append(ValueLayout<T>::components[i].name);
        out.append("\":");
        const auto v = component<i>(value);
        if constexpr (std::is_floating_point_v<decltype(v)>) {
            append_json_f32(out, v);
        } else if constexpr (std::is_integral_v<decltype(v)>) {
            append_int(out, v);
        } else {
            out.push_back('"');
            append_uuid_text(out, v);
            out.push_back('"');
        }
    });
    out.push_back('}');
}

template <ValueStruct T> std::string debug_text(const T& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

template <ValueStruct T> std::string json_text(const T& value) {
    std::string out;
    append_json(out, value);
    return out;
}

} // namespace qz
