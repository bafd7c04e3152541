#pragma once

#include "core/mode.hpp"
#include "python/binding/ref.hpp"

#include <optional>

namespace qz::py {

PyTypeObject* mode_type();
// The mode held by a `Mode`, or the conversion TypeError naming "Mode".
std::optional<Mode> extract_mode(PyObject* obj);
// An optional `mode` argument: Orvane when omitted (null), else as extract_mode, with the
// argument's name in a TypeError.
std::optional<Mode> optional_mode_argument(PyObject* obj);

} // namespace qz::py
