#pragma once

#include "objects/object_value.hpp"
#include "python/binding/ref.hpp"
#include "python/py_defs.hpp"

#include <memory>

namespace qz::py {

// The Python value of a read: None, an UnknownClass, or a PyQZDynamicClass built from the
// decoded tree, which `defs` describes. The tree is consumed. Null with the Python error set
// when an object cannot be made or an attribute assignment is refused; nothing built so far
// survives that.
Ref convert_read_result(const std::shared_ptr<const PyDefs>& defs, ReadResult&& result);

// The Python value of one decoded value; a list, nested object or UnknownClass in it is
// consumed.
Ref convert_value(const std::shared_ptr<const PyDefs>& defs, ObjectValue& value);

// A new PyQZDynamicClass holding one attribute per field of the object's class, in definition
// order, and last "__unknownfields__", a dict of field hash to bytes. A field whose name does
// not resolve in the table gets no attribute. The object's contents are consumed.
Ref convert_dynamic_object(const std::shared_ptr<const PyDefs>& defs, DynamicObject& object);

} // namespace qz::py
