#pragma once

#include "objects/object_value.hpp"

#include <memory>

namespace qz {

// A fresh object of `class_def` (a class of `defs`) holding the value each field has before
// its record is read: an empty list for list fields, the field's own default where it is of
// the field type's kind, the definition's starting value for enum and bit-flags fields, null
// for class fields and the types that are skipped, else zero. Warns about each field of
// unknown type.
std::unique_ptr<DynamicObject> build_default_values(const ClassDef& class_def,
                                                    const ClassDefs& defs);
// The same without the warnings, for a reader that writes them itself.
std::unique_ptr<DynamicObject> starting_object(const ClassDef& class_def, const ClassDefs& defs);
// The value of one field of such an object.
ObjectValue starting_value(const FieldDef& field, const ClassDefs& defs);

} // namespace qz
