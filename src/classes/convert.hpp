#pragma once

#include "core/mode.hpp"
#include "core/result.hpp"

#include <string>

namespace qz {

// Converts a class-definition XML file into a new class database at `output`, naming and
// hashing for `mode`. Nothing is written unless the whole database could be built.
Status convert_xml_to_cdb(const std::string& path, const std::string& output, Mode mode);

} // namespace qz
