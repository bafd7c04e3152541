#pragma once

// src/python/reading: QZBinaryFileReader and the road from an object file's bits to Python
// objects: the builder that makes Python objects straight from what the decoder finds.

#include "objects/object_file.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/py_defs.hpp"

#include <memory>

namespace qz::py {

// The Python value of the object `source` points at: None, an UnknownClass, or a
// PyQZDynamicClass with one attribute per field and "__unknownfields__". Null with the Python
// error set: an I/O error of the decoding as its OSError, or the error of an object or an
// attribute assignment that Python refused. Nothing built survives a failure.
Ref read_python_object(const std::shared_ptr<const PyDefs>& defs, const ObjectSource& source);

} // namespace qz::py
