#pragma once

#include "classes/class_defs.hpp"

#include <cstdint>

// The warnings of the object decoder. Each message has one place of its own here, whichever
// decoder writes it, so that the bound on the records of one message counts all of them.
namespace qz::decode_log {

// A static field of a class being read whose type is not known.
void unknown_field_type(const ClassDefs& defs, StringPtr name);
// `items` items of a field of unknown type, each passed over.
void unknown_type_items(std::uint64_t items);
// An enum or bit-flags name that is in the definitions but is no option of its field's.
void option_not_found();
// A plain class field holding no object, whose declared class is not defined.
void unknown_declared_class();

} // namespace qz::decode_log
