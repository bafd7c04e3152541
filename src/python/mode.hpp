#pragma once

#include <optional>

#include "core/mode.hpp"
#include "python/binding/ref.hpp"

namespace qz::py {

PyTypeObject* mode_type();
// The mode held by a `Mode`, or the conversion TypeError naming "Mode".
std::optional<Mode> extract_mode(PyObject* obj);

} // namespace qz::py
