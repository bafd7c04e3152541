#pragma once

#include "python/binding/python.hpp"

#include <vector>

namespace qz::py {

// The methods and text slots of PyQZDynamicClass.
std::vector<PyType_Slot> dynamic_class_slots();

} // namespace qz::py
