#pragma once

#include "python/binding/ref.hpp"

#include <utility>

namespace qz::py {

// A Python object made once for the life of the process and never replaced: a type object, an
// interned name, a set worked out from a type. Its making may run Python code (a collector
// pass, a finalizer, an import) that asks for the same object before the making is done, and
// may let another thread in, which does the same. Each of them makes one, and the first to be
// finished is the one kept: every later one is dropped unused, so that nothing ever holds an
// object that is not the kept one. Declare it `static constinit`: it then has no guard of
// its own, which such a reentry would run into.
class OnceMade {
  public:
    constexpr OnceMade() noexcept = default;
    OnceMade(const OnceMade&) = delete;
    OnceMade& operator=(const OnceMade&) = delete;

    // Borrowed; null before it is made.
    PyObject* get() const noexcept { return kept_; }

    // The kept object, made by `make` (a new reference, or null with the Python error set)
    // unless it is made already. Null with the error set when the making failed: the next use
    // tries again.
    template <class Make> PyObject* get_or_make(Make&& make) {
        if (kept_ != nullptr) return kept_;
        Ref made = std::forward<Make>(make)();
        if (!made) return nullptr;
        return keep(std::move(made));
    }

    // Keeps `made` unless an object is kept already, which stays; the kept one, borrowed.
    PyObject* keep(Ref made) noexcept {
        if (kept_ == nullptr) kept_ = made.release(); // never released: see Immortal
        return kept_;
    }

  private:
    PyObject* kept_ = nullptr;
};

} // namespace qz::py
