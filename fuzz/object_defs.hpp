#pragma once

#include "classes/class_defs.hpp"

namespace qz::fuzz {

// The definition set the object harnesses decode by: the document object_defs.xml, converted
// to a class database and loaded from it, as every reader's set is. Made once.
const ClassDefs& object_defs();

} // namespace qz::fuzz
