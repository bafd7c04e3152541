#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qz {

// A decimal integer as definition texts write it: an optional "+" (or "-", for signed types
// only), then one or more ASCII digits and nothing else, within the type's range. Nothing is
// trimmed.
template <std::integral T>
    requires(!std::same_as<T, bool>)
std::optional<T> parse_decimal(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    using U = std::make_unsigned_t<T>;
    // The largest magnitude allowed: one more below zero for signed types.
    const U limit = negative ? static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + 1)
                             : static_cast<U>(std::numeric_limits<T>::max());
    U magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<U>(c - '0');
        if (magnitude > static_cast<U>((limit - digit) / 10)) return std::nullopt;
        magnitude = static_cast<U>(magnitude * 10 + digit);
    }
    if (!negative) return static_cast<T>(magnitude);
    return static_cast<T>(static_cast<U>(U{0} - magnitude));
}

// A decimal floating-point text: an optional sign, then digits with an optional fraction and
// exponent ("1", "1.", ".5", "1e3", "2.5E-7"), or inf, infinity or nan in any letter case.
// Rounded to the nearest value of the type; beyond its range it is an infinity or a zero.
std::optional<float> parse_decimal_f32(std::string_view text) noexcept;
std::optional<double> parse_decimal_f64(std::string_view text) noexcept;

} // namespace qz
