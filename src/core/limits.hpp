#pragma once

#include "core/text.hpp"

#include <cstddef>
#include <string>

namespace qz {

// How deeply objects may nest inside one another, counted from the root object at 1. Every
// walk over a tree of objects (decoding, conversion to Python, creation with defaults, export)
// stops at the same depth, so what one of them accepts the others accept too. Real files stay
// far below it, and a walk this deep fits the stack of a thread started with 512 KiB.
inline constexpr std::size_t max_object_depth = 128;

// What a walk that meets an object nested deeper says.
inline std::string nested_too_deep_text() {
    return str_cat("objects are nested deeper than ", max_object_depth, " levels");
}

} // namespace qz
