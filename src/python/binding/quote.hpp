#pragma once

#include "python/binding/ref.hpp"

#include <string>
#include <string_view>

namespace qz::py {

// A name as a Python user reads it in the module's own messages: the way `repr()` of a str
// writes it, 'q"uote' or "it's", with Python's escapes. Bytes that are not UTF-8 show as
// U+FFFD. Messages whose texts the formats fix keep their own forms.
std::string python_quoted(std::string_view text);

// Appends `repr()` of `str`, a str object; false with the Python error set when it fails.
bool append_repr(std::string& out, PyObject* str);

} // namespace qz::py
