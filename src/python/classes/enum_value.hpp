#pragma once

#include "classes/class_defs.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

namespace qz::py {

// The Python value of an enum or bit-flags number: the name (str) of the first option that
// holds exactly `value` (same kind, same number) and whose name resolves in the table, else
// the number as an int. A bit-flags number is matched whole, never split into its bits.
// Null with the Python error set when the matched name is not valid UTF-8.
Ref option_value(const PyDefs& defs, const EnumDef& def, EnumInt value);
Ref option_value(const PyDefs& defs, const BitFlagsDef& def, EnumInt value);

// The number as an int: unsigned for the unsigned kinds, signed for the signed ones.
Ref enum_int_object(EnumInt value);

} // namespace qz::py
