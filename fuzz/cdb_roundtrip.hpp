#pragma once

#include "cdb_layout.hpp"
#include "classes/class_defs.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace qz::fuzz {

// Writes `defs`. When the writer accepts the set, checks that what it wrote is a canonical
// database, one that reads back to exactly what it says, and that it does read back. The
// result is the bytes written, or the writer's error, which must be of the kind invalid data.
Result<std::vector<std::uint8_t>> check_write_back(const ClassDefs& defs);

} // namespace qz::fuzz
