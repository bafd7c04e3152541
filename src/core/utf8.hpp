#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// Where a byte string stops being UTF-8.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence; none when the input ends inside a sequence.
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of {} bytes from index {}" or
    // "incomplete utf-8 byte sequence from index {}".
    std::string text() const;
};

std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept;

// Decodes with each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The character starting at byte `i` of valid UTF-8; `len` gets its length in bytes.
char32_t decode_utf8_at(std::string_view s, std::size_t i, std::size_t& len) noexcept;
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// Trims leading and trailing Unicode white space from valid UTF-8.
std::string_view trim_unicode_space(std::string_view text) noexcept;

} // namespace qz
