#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qz {

// A text between double quotes as debug output shows it: backslash escapes for the quote, the
// backslash, tab, carriage return, line feed and NUL, "\u{hex}" for other unprintable and for
// combining characters. Bytes that are not UTF-8 show as U+FFFD.
void append_debug_quoted(std::string& out, std::string_view text);

// An optional name: "None", or "Some(" + the quoted text + ")".
void append_debug_name(std::string& out, std::optional<std::string_view> name);
std::string debug_name(std::optional<std::string_view> name);

} // namespace qz
