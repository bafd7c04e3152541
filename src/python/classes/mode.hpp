#pragma once

#include "core/mode.hpp"
#include "python/binding/ref.hpp"

#include <optional>

namespace qz::py {

PyTypeObject* mode_type();
// The mode held by a `Mode`, or the conversion TypeError naming "Mode".
std::optional<Mode> extract_mode(PyObject* obj);
// An optional mode parameter: Orvane when omitted (null), else as extract_mode.
std::optional<Mode> mode_or_default(PyObject* obj);

} // namespace qz::py
