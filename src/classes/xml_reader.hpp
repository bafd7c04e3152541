#pragma once

#include "core/mode.hpp"
#include "core/result.hpp"

#include <memory>
#include <string>

namespace qz {

class ClassDefs;

// Reads class definitions from an XML file, naming and hashing them for `mode`.
Result<std::shared_ptr<ClassDefs>> read_xml_defs(const std::string& path, Mode mode);

} // namespace qz
