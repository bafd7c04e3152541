/*
 * Holds the out-of-line parts of the access state: the shared-access error and taking exclusive
 * access.
 */
#include "python/binding/native.hpp"

namespace qz::py {

void SharedAccess::raise_mutably_borrowed() {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
}

std::optional<ExclusiveAccess> ExclusiveAccess::take(PyObject* obj) {
    auto* head = reinterpret_cast<ObjectHead*>(obj);
    // Any shared count above zero, or a held exclusive -1, refuses the take.
    if (head->borrow.load(std::memory_order_relaxed) != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return std::nullopt;
    }
    head->borrow.store(-1, std::memory_order_relaxed);
    return ExclusiveAccess(head);
}

} // namespace qz::py
