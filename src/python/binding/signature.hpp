#pragma once

#include "python/binding/python.hpp"

#include <cstddef>
#include <span>

namespace qz::py {

struct Param {
    const char* name;
    // Shown after "=" in the text signature; null for a required parameter.
    const char* default_text = nullptr;
};

enum class CallKind { Function, Method, Static, Constructor };

// One Python-visible callable, declared once: its text signature, its argument matching and
// every TypeError text of the argument rules come from this.
struct Signature {
    const char* owner; // class name; null for a module function
    const char* name;
    std::span<const Param> params;
    CallKind kind;
    // The doc text after the signature lines; null for none.
    const char* doc = nullptr;

    constexpr std::size_t required() const {
        std::size_t n = 0;
        while (n < params.size() && params[n].default_text == nullptr)
            ++n;
        return n;
    }
};

inline constexpr std::size_t max_params = 8;

// Matches a vectorcall-style call: `args` holds the positional values and, after them, the
// values of the keywords named in `kwnames`. `out` gets one borrowed value per parameter, or
// null for an omitted optional one. False with TypeError set on a mismatch.
bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out);
// The same for a tuple and an optional dict, as constructors receive them.
bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// The docstring: "name(params)\n--\n\n" (with "$self, " for methods, the class name for a
// constructor), then the doc text if any. The text lives for the rest of the process.
const char* signature_doc(const Signature& sig);

} // namespace qz::py
