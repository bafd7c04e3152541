/*
 * Parses decimal floating-point text. parse_float strips one sign and handles inf, infinity and
 * nan by a case-folded comparison. It checks the rest with check_number and converts it with
 * std::from_chars. The sign is applied last, so "-inf" works and "-0" gives negative zero.
 * check_number's magnitude decides which way an out-of-range value falls: above the type's range
 * to infinity, below it to zero.
 */
#include "core/decimal.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qz {

namespace {

// `lower` must already be lowercase; only ASCII letters of `text` are folded.
bool equals_folded(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Checks the number grammar and tells, for a value out of range, which way it went: the
// decimal position of the first significant digit relative to the point, plus the exponent.
// Returns false when `text` is not a number.
bool check_number(std::string_view text, long long& magnitude) noexcept {
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    long long first_significant = 0;
    bool seen_significant = false;
    // Leading zeros are skipped; from the first nonzero digit on, first_significant counts integer
    // digits, so "00123" gives 3.
    while (i < text.size() && is_digit(text[i])) {
        if (!seen_significant && text[i] != '0') {
            seen_significant = true;
            first_significant = 0;
        }
        if (seen_significant) ++first_significant;
        ++int_digits;
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long position = 0;
        // In the fraction the position goes negative: for "0.05" the '0' is at -1 and the '5' at
        // -2, so first_significant becomes -1.
        while (i < text.size() && is_digit(text[i])) {
            --position;
            if (!seen_significant && text[i] != '0') {
                seen_significant = true;
                first_significant = position + 1;
            }
            ++frac_digits;
            ++i;
        }
    }
    if (int_digits + frac_digits == 0) return false;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) return false;
        while (i < text.size() && is_digit(text[i])) {
            // Digits stop adding once the exponent reaches a billion, so a long exponent cannot
            // overflow yet stays far beyond any float's range.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    if (i != text.size()) return false;
    magnitude = seen_significant ? first_significant + exponent : 0;
    return true;
}

template <class F> std::optional<F> parse_float(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    F value{};
    if (equals_folded(text, "inf") || equals_folded(text, "infinity")) {
        value = std::numeric_limits<F>::infinity();
    } else if (equals_folded(text, "nan")) {
        value = std::numeric_limits<F>::quiet_NaN();
    } else {
        long long magnitude = 0;
        if (!check_number(text, magnitude)) return std::nullopt;
        // With the sign stripped and the grammar already checked, from_chars sees only digits, a
        // point and an exponent, never a second sign such as in "+-1".
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                               std::chars_format::general);
        // On out of range from_chars leaves value untouched, so it is set here: "1e400" has
        // magnitude 401 and becomes infinity, "1e-400" has -399 and becomes zero.
        if (ec == std::errc::result_out_of_range)
            value = magnitude > 0 ? std::numeric_limits<F>::infinity() : F{0};
        else if (ec != std::errc{} || ptr != text.data() + text.size())
            return std::nullopt;
    }
    // Negating after conversion also flips the sign of a zero from underflow and of NaN.
    return negative ? -value : value;
}

} // namespace

std::optional<float> parse_decimal_f32(std::string_view text) noexcept {
    return parse_float<float>(text);
}

std::optional<double> parse_decimal_f64(std::string_view text) noexcept {
    return parse_float<double>(text);
}

} // namespace qz
