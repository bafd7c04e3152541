#pragma once

#include "python/binding/ref.hpp"

#include <cstdint>
#include <optional>

namespace qz::py {

PyTypeObject* field_flags_type();
Ref create_field_flags_object(std::uint32_t bits);
// The bits of a `FieldFlags`, or the conversion TypeError naming "FieldFlags".
std::optional<std::uint32_t> extract_field_flags(PyObject* obj);

} // namespace qz::py
