#pragma once

#include "python/binding/errors.hpp"

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace qz::py {

// Every object of a module class starts with this: the interpreter's header and the access
// state, a counter of shared accesses, or -1 while one exclusive access is held. The state only
// changes with the interpreter lock held, which orders those changes: each is a plain load and
// store, with no locked read-modify-write.
struct ObjectHead {
    PyObject_HEAD std::atomic<std::intptr_t> borrow;
};

template <class T> struct Native {
    ObjectHead head;
    T value;
};

template <class T> Native<T>* native_cast(PyObject* obj) noexcept {
    return reinterpret_cast<Native<T>*>(obj);
}

// A shared access for the length of a scope.
class SharedAccess {
  public:
    // False with RuntimeError "Already mutably borrowed" set when exclusive access is held.
    static std::optional<SharedAccess> take(PyObject* obj) {
        auto* head = reinterpret_cast<ObjectHead*>(obj);
        if (!possible(obj)) return std::nullopt;
        head->borrow.store(head->borrow.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
        return SharedAccess(head);
    }
    // Whether `take` would succeed now; false with its error set.
    static bool possible(PyObject* obj) {
        if (reinterpret_cast<ObjectHead*>(obj)->borrow.load(std::memory_order_relaxed) >= 0)
            return true;
        raise_mutably_borrowed();
        return false;
    }
    SharedAccess(SharedAccess&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    SharedAccess(const SharedAccess&) = delete;
    ~SharedAccess() {
        if (head_ != nullptr)
            head_->borrow.store(head_->borrow.load(std::memory_order_relaxed) - 1,
                                std::memory_order_relaxed);
    }

  private:
    explicit SharedAccess(ObjectHead* head) : head_(head) {}
    static void raise_mutably_borrowed();
    ObjectHead* head_;
};

class ExclusiveAccess {
  public:
    // False with RuntimeError "Already borrowed" set when any access is held.
    static std::optional<ExclusiveAccess> take(PyObject* obj);
    ExclusiveAccess(ExclusiveAccess&& other) noexcept
        : head_(std::exchange(other.head_, nullptr)) {}
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ~ExclusiveAccess() {
        if (head_ != nullptr) head_->borrow.store(0, std::memory_order_release);
    }

  private:
    explicit ExclusiveAccess(ObjectHead* head) : head_(head) {}
    ObjectHead* head_;
};

// Allocates an instance of `type` through its allocator and moves `value` in.
template <class T> Ref create_native(PyTypeObject* type, T value) {
    if (type == nullptr) return Ref();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    Ref obj(alloc(type, 0));
    if (!obj) return obj;
    Native<T>* n = native_cast<T>(obj.get());
    n->head.borrow.store(0, std::memory_order_relaxed);
    new (&n->value) T(std::move(value));
    return obj;
}

// The deallocator of a module class holding a T.
template <class T> void destroy_native(PyObject* obj) noexcept {
    PyTypeObject* type = Py_TYPE(obj);
    native_cast<T>(obj)->value.~T();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(obj);
    Py_DECREF(reinterpret_cast<PyObject*>(type)); // instances of heap types own their type
}

inline bool is_instance(PyObject* obj, PyTypeObject* type) noexcept {
    return type != nullptr && PyObject_TypeCheck(obj, type);
}

// A copy of the value held by `obj`, or the conversion TypeError naming `class_name`, or
// "Already mutably borrowed". The copy runs no Python code, so the shared access it needs can
// meet no other access than one held already: looking at the access state stands for taking
// and releasing it.
template <class T>
std::optional<T> extract_native(PyObject* obj, PyTypeObject* type, const char* class_name) {
    if (!is_instance(obj, type)) {
        raise_conversion(obj, class_name);
        return std::nullopt;
    }
    if (!SharedAccess::possible(obj)) return std::nullopt;
    return native_cast<T>(obj)->value;
}

} // namespace qz::py

namespace qz::py {

// The value held by an object, read in place under a shared access.
template <class T> class Borrowed {
  public:
    Borrowed(SharedAccess access, const T& value) : access_(std::move(access)), value_(value) {}
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

  private:
    SharedAccess access_;
    const T& value_;
};

// The conversion TypeError naming `class_name` unless `obj` is an instance of `type` (or of a
// subclass), "Already mutably borrowed" while it is held exclusively. `Layout` is how the
// type's objects hold their value.
template <class T, template <class> class Layout = Native>
std::optional<Borrowed<T>> borrow_native(PyObject* obj, PyTypeObject* type,
                                         const char* class_name) {
    if (!is_instance(obj, type)) {
        raise_conversion(obj, class_name);
        return std::nullopt;
    }
    auto access = SharedAccess::take(obj);
    if (!access) return std::nullopt;
    return Borrowed<T>(std::move(*access), reinterpret_cast<Layout<T>*>(obj)->value);
}

} // namespace qz::py
