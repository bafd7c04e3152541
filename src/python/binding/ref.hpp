#pragma once

#include "python/binding/python.hpp"

#include <utility>

namespace qz::py {

// Owns one strong reference. Borrowed references stay plain pointers.
class Ref {
  public:
    Ref() noexcept = default;
    // Takes over a new reference (null stays null, as after a failed call).
    explicit Ref(PyObject* owned) noexcept : p_(owned) {}
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            Py_XDECREF(old);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller, as when returning it to the interpreter.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    Ref clone() const noexcept { return borrow(p_); }

  private:
    PyObject* p_ = nullptr;
};

} // namespace qz::py

namespace qz::py {

// A reference kept for the life of the process. It is never released: the interpreter may be
// gone by the time static destructors run.
class Immortal {
  public:
    Immortal() noexcept = default;
    explicit Immortal(Ref ref) noexcept : p_(ref.release()) {}
    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

  private:
    PyObject* p_ = nullptr;
};

} // namespace qz::py
