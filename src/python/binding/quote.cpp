#include "python/binding/quote.hpp"

#include "python/binding/errors.hpp"

namespace qz::py {

bool append_repr(std::string& out, PyObject* str) {
    Ref repr(PyObject_Repr(str));
    if (!repr) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(repr.get(), &size);
    if (utf8 == nullptr) return false;
    out.append(utf8, static_cast<std::size_t>(size));
    return true;
}

std::string python_quoted(std::string_view text) {
    std::string out;
    // The repr of a str runs no Python code; only a lack of memory makes it fail, and the
    // message it is for is then better off with the bare text than with nothing.
    Ref str = make_str(text);
    if (str && append_repr(out, str.get())) return out;
    PyErr_Clear();
    out.clear();
    out.reserve(text.size() + 2);
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

} // namespace qz::py
