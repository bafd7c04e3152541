#pragma once

#include <string_view>

namespace qz::fuzz {

// Whether `text` is one well-formed JSON value (RFC 8259) in valid UTF-8, with nothing after
// it, nested at most 64 levels deep.
bool is_json(std::string_view text);

} // namespace qz::fuzz
