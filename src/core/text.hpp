#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace qz {

// Appends the decimal text of an integer (bool excluded: it is no number here).
template <std::integral T>
    requires(!std::same_as<T, bool>)
void append_int(std::string& out, T value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

namespace detail {
inline void cat_one(std::string& out, std::string_view s) {
    out.append(s);
}
inline void cat_one(std::string& out, const char* s) {
    out.append(s);
}
inline void cat_one(std::string& out, const std::string& s) {
    out.append(s);
}
inline void cat_one(std::string& out, char c) {
    out.push_back(c);
}
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void cat_one(std::string& out, T value) {
    append_int(out, value);
}
} // namespace detail

// Builds a message from pieces; the core has no <format> to lean on.
template <class... Parts> std::string str_cat(const Parts&... parts) {
    std::string out;
    (detail::cat_one(out, parts), ...);
    return out;
}

inline char hex_digit_lower(unsigned v) {
    return "0123456789abcdef"[v & 0xF];
}
inline char hex_digit_upper(unsigned v) {
    return "0123456789ABCDEF"[v & 0xF];
}

// Lower-case hexadecimal without prefix or leading zeros.
std::string hex_lower(unsigned long long value);
// Upper-case hexadecimal without prefix or leading zeros.
std::string hex_upper(unsigned long long value);

} // namespace qz
