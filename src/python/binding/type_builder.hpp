#pragma once

#include "python/binding/once.hpp"
#include "python/binding/ref.hpp"
#include "python/binding/signature.hpp"

#include <initializer_list>
#include <vector>

namespace qz::py {

struct TypeSpec {
    // "builtins.Name": the part before the dot becomes `__module__`. Must be static text.
    const char* name;
    int basicsize;
    std::vector<PyType_Slot> slots;
    // The constructor's signature; null for a class that cannot be constructed from Python.
    const Signature* constructor = nullptr;
    unsigned extra_flags = 0;
};

// A heap type that cannot be subclassed, with an empty docstring that carries the
// constructor's text signature. Without a constructor, calling it raises
// "No constructor defined for <name>".
Ref make_type(TypeSpec spec);

// Keeps one type object per process, created on first use and never replaced.
template <Ref (*Make)()> PyTypeObject* lazy_type() {
    static constinit OnceMade type;
    return reinterpret_cast<PyTypeObject*>(type.get_or_make(Make));
}

} // namespace qz::py
