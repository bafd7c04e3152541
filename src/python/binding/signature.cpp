/*
 * Matches Python call arguments against a Signature and writes CPython-style TypeError texts for
 * every mismatch. Both matchers follow the same order: clear `out`, reject surplus positionals,
 * copy the positionals, place each keyword, then check the required parameters. `out` must hold
 * room for every parameter and receives borrowed pointers. The same Signature also yields
 * docstrings, which are kept in a static deque for the rest of the process.
 */
#include "python/binding/signature.hpp"

#include "python/binding/errors.hpp"

#include <deque>
#include <string>

namespace qz::py {

namespace {

// Message prefix such as "Reader.open()"; a constructor is always named "__new__", whatever its
// `name`.
std::string full_name(const Signature& sig) {
    std::string name;
    if (sig.owner != nullptr) {
        name += sig.owner;
        name += '.';
    }
    name += sig.kind == CallKind::Constructor ? "__new__" : sig.name;
    name += "()";
    return name;
}

// With 3 parameters, 1 required and 4 given, this gives "Reader.open() takes from 1 to 3
// positional arguments but 4 were given". Always false, so callers can return it directly.
bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
    const std::size_t total = sig.params.size(), required = sig.required();
    std::string text = full_name(sig) + " takes ";
    if (required == total)
        text += std::to_string(total);
    else
        text += "from " + std::to_string(required) + " to " + std::to_string(total);
    text += " positional arguments but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") +
            " given";
    raise_message(PyExc_TypeError, text);
    return false;
}

// Places one keyword value; false with TypeError set when it fits no free parameter.
bool place_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, sig.params[i].name) != 0) continue;
        // The slot is already filled by a positional value or an earlier keyword.
        if (out[i] != nullptr) {
            raise_message(PyExc_TypeError, full_name(sig) + " got multiple values for argument '" +
                                               sig.params[i].name + "'");
            return false;
        }
        out[i] = value;
        return true;
    }
    PyErr_Clear(); // the comparison of a non-str key may have set one
    // %S writes str() of the key; if formatting fails, its own error stays pending instead of the
    // TypeError.
    Ref text(PyUnicode_FromFormat("%s got an unexpected keyword argument '%S'",
                                  full_name(sig).c_str(), key));
    if (text) PyErr_SetObject(PyExc_TypeError, text.get());
    return false;
}

// Only the leading required() parameters are checked. Missing a, b, c gives "'a', 'b', and 'c'":
// the comma is added only past two names, and " and " comes before the last. Missing a and b gives
// "'a' and 'b'".
bool check_missing(const Signature& sig, PyObject** out) {
    std::size_t missing = 0;
    const std::size_t required = sig.required();
    for (std::size_t i = 0; i < required; ++i)
        missing += out[i] == nullptr;
    if (missing == 0) return true;
    std::string names;
    std::size_t written = 0;
    for (std::size_t i = 0; i < required; ++i) {
        if (out[i] != nullptr) continue;
        if (written > 0) {
            if (missing > 2) names += ",";
            names += written + 1 == missing ? " and " : " ";
        }
        names += "'";
        names += sig.params[i].name;
        names += "'";
        ++written;
    }
    raise_message(PyExc_TypeError, full_name(sig) + " missing " + std::to_string(missing) +
                                       " required positional " +
                                       (missing == 1 ? "argument" : "arguments") + ": " + names);
    return false;
}

} // namespace

// Clearing `out` first lets place_keyword spot duplicates and check_missing spot gaps. The value
// of keyword k sits at args[nargs + k].
bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out) {
    const std::size_t total = sig.params.size();
    for (std::size_t i = 0; i < total; ++i)
        out[i] = nullptr;
    // Checked before any copy, so `out` is never written past its last parameter.
    if (static_cast<std::size_t>(nargs) > total) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i)
        out[i] = args[i];
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_Size(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k)
            if (!place_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs + k], out))
                return false;
    }
    return check_missing(sig, out);
}

bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    const std::size_t total = sig.params.size();
    for (std::size_t i = 0; i < total; ++i)
        out[i] = nullptr;
    // A null tuple counts as no positional arguments.
    const Py_ssize_t nargs = args != nullptr ? PyTuple_Size(args) : 0;
    if (static_cast<std::size_t>(nargs) > total) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i)
        out[i] = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        // PyDict_Next yields borrowed key and value, which go straight into `out`.
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!place_keyword(sig, key, value, out)) return false;
    }
    return check_missing(sig, out);
}

// A deque keeps each stored string in place as more are added, so every returned pointer stays
// valid. A method "read" with one parameter "size" defaulting to "-1" gives "read($self,
// size=-1)\n--\n\n".
const char* signature_doc(const Signature& sig) {
    // Docstrings are referenced by method tables for the life of the process.
    static std::deque<std::string> docs;
    std::string doc = sig.name;
    doc += '(';
    bool first = true;
    if (sig.kind == CallKind::Method) {
        doc += "$self";
        first = false;
    }
    for (const Param& p : sig.params) {
        if (!first) doc += ", ";
        first = false;
        doc += p.name;
        if (p.default_text != nullptr) {
            doc += '=';
            doc += p.default_text;
        }
    }
    doc += ")\n--\n\n";
    if (sig.doc != nullptr) doc += sig.doc;
    return docs.emplace_back(std::move(doc)).c_str();
}

} // namespace qz::py
