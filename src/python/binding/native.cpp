#include "python/binding/native.hpp"

namespace qz::py {

std::optional<SharedAccess> SharedAccess::take(PyObject* obj) {
    auto* head = reinterpret_cast<ObjectHead*>(obj);
    std::intptr_t current = head->borrow.load(std::memory_order_relaxed);
    while (true) {
        if (current < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return std::nullopt;
        }
        if (head->borrow.compare_exchange_weak(current, current + 1, std::memory_order_acquire))
            return SharedAccess(head);
    }
}

std::optional<ExclusiveAccess> ExclusiveAccess::take(PyObject* obj) {
    auto* head = reinterpret_cast<ObjectHead*>(obj);
    std::intptr_t expected = 0;
    if (!head->borrow.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return std::nullopt;
    }
    return ExclusiveAccess(head);
}

} // namespace qz::py
