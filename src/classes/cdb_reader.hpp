#pragma once

#include "classes/class_defs.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qz {

// Loads a class database file into a new definition set. Every error ends the read and nothing
// partial is returned.
Result<std::shared_ptr<ClassDefs>> read_cdb(const std::string& path);
// The same, from the bytes of a database in memory.
Result<std::shared_ptr<ClassDefs>> read_cdb(std::span<const std::uint8_t> bytes);

} // namespace qz
