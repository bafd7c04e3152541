/*
 * Returns an empty slot list, so dynamic classes get no extra slots.
 */
#include "python/dynamic_class_methods.hpp"

namespace qz::py {

std::vector<PyType_Slot> dynamic_class_slots() {
    return {};
}

} // namespace qz::py
