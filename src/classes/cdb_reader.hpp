#pragma once

#include "classes/class_defs.hpp"
#include "core/result.hpp"

#include <memory>
#include <string>

namespace qz {

// Loads a class database file into a new definition set. Every error ends the read and nothing
// partial is returned.
Result<std::shared_ptr<ClassDefs>> read_cdb(const std::string& path);

} // namespace qz
