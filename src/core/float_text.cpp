#include "core/float_text.hpp"

#include "core/decimal_text.hpp"
#include "core/f32_shortest.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qz {

namespace {

template <class F> Digits digits_of(F v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Digits d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    if (p < res.ptr) {
        // The buffer is not terminated: parse the exponent within what was written.
        const char* e = p + 1;
        if (e < res.ptr && *e == '+') ++e;
        std::from_chars(e, res.ptr, d.exponent);
    }
    return d;
}

// Writes into a buffer that the caller has sized, with the calls of a string.
struct CharSink {
    char* at;
    void push_back(char c) { *at++ = c; }
    void append(const char* s) { append(s, std::strlen(s)); }
    void append(const char* s, std::size_t n) {
        std::memcpy(at, s, n);
        at += n;
    }
    void append(const char* s, const char* end) { append(s, static_cast<std::size_t>(end - s)); }
    void append(std::size_t n, char c) {
        std::memset(at, c, n);
        at += n;
    }
};

// Positional digits with the point placed by the exponent; `keep_point` adds ".0" to whole
// numbers.
template <class Out> void append_positional(Out& out, const Digits& d, bool keep_point) {
    if (d.negative) out.push_back('-');
    const int e = d.exponent;
    if (e < 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out.append(d.digits, d.count);
        return;
    }
    if (d.count - 1 <= e) {
        out.append(d.digits, d.count);
        out.append(static_cast<std::size_t>(e + 1 - d.count), '0');
        if (keep_point) out.append(".0");
        return;
    }
    out.append(d.digits, e + 1);
    out.push_back('.');
    out.append(d.digits + e + 1, d.count - e - 1);
}

template <class Out> void append_exponent(Out& out, const Digits& d, bool plus_sign) {
    if (d.negative) out.push_back('-');
    out.push_back(d.digits[0]);
    if (d.count > 1) {
        out.push_back('.');
        out.append(d.digits + 1, d.count - 1);
    }
    out.push_back('e');
    if (d.exponent < 0)
        out.push_back('-');
    else if (plus_sign)
        out.push_back('+');
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, std::abs(d.exponent)).ptr;
    out.append(buf, end);
}

template <class F> bool append_non_finite(std::string& out, F v) {
    if (std::isnan(v)) {
        out.append("NaN");
        return true;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-inf" : "inf");
        return true;
    }
    return false;
}

template <class F> void debug_text(std::string& out, F v) {
    if (append_non_finite(out, v)) return;
    const F a = std::fabs(v);
    const Digits d = digits_of(v);
    if (a >= F(1e16) || (a != F(0) && a < F(1e-4)))
        append_exponent(out, d, false);
    else
        append_positional(out, d, true);
}

template <class F> void plain_text(std::string& out, F v) {
    if (append_non_finite(out, v)) return;
    append_positional(out, digits_of(v), false);
}

} // namespace

Digits shortest_digits(float v) {
    return digits_of(v);
}
Digits shortest_digits(double v) {
    return digits_of(v);
}

void append_debug(std::string& out, float v) {
    debug_text(out, v);
}
void append_debug(std::string& out, double v) {
    debug_text(out, v);
}

namespace {

// The JSON rule of doubles: positional for decimal exponents from -5 to 15. Between 1e-5 and
// 2^53, where the spacing of values reaches 1, the shortest fixed form is exactly that: its
// digits are the shortest ones, placed by their exponent (above 2^53 it would print exact
// integer digits instead).
char* json_f64_text(char* at, double v) {
    CharSink out{at};
    if (!std::isfinite(v)) {
        out.append("null", 4);
        return out.at;
    }
    if (const double a = std::fabs(v); a < 9007199254740992.0 && (a >= 1e-5 || a == 0)) {
        // The common case, in one step: whole numbers only lack their ".0".
        char* end = std::to_chars(at, at + max_json_number, v, std::chars_format::fixed).ptr;
        // A few characters: a plain loop beats a call.
        const char* point = at;
        while (point != end && *point != '.')
            ++point;
        if (point == end) {
            std::memcpy(end, ".0", 2);
            end += 2;
        }
        return end;
    }
    const Digits d = digits_of(v);
    if (d.exponent >= -5 && d.exponent <= 15)
        append_positional(out, d, true);
    else
        append_exponent(out, d, true);
    return out.at;
}

} // namespace

namespace {

// Whole numbers, halves, quarters and the like have an exact decimal expansion; when it has at
// most 7 significant digits, no decimal with fewer digits comes within half a spacing of the
// value (that needs 10^-n > 2^-24), so the expansion itself is the shortest text.
std::optional<F32Decimal> short_exact(std::uint32_t bits) {
    constexpr std::uint32_t limit = 10'000'000;
    const std::uint32_t biased = bits >> 23;
    if (biased == 0) return std::nullopt; // subnormal
    const std::uint32_t mantissa = (1u << 23) | (bits & 0x7FFFFFu);
    const int zeros = std::countr_zero(mantissa);
    const std::uint32_t odd = mantissa >> zeros;
    // value = odd x 2^e
    const int e = static_cast<int>(biased) - 150 + zeros;
    if (e >= 0) {
        if (e >= 24 || (odd << e) >> e != odd || (odd << e) >= limit) return std::nullopt;
        return F32Decimal{odd << e, 0};
    }
    // odd / 2^k = odd x 5^k / 10^k
    const int k = -e;
    if (k > 9) return std::nullopt;
    std::uint64_t digits = odd;
    for (int i = 0; i < k && digits < limit; ++i)
        digits *= 5;
    if (digits >= limit) return std::nullopt;
    return F32Decimal{static_cast<std::uint32_t>(digits), e};
}

} // namespace

char* write_json_f32(char* out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    bits &= 0x7FFFFFFFu;
    if (bits >= 0x7F800000u) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (negative) *out++ = '-';
    if (bits == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const std::optional<F32Decimal> exact = short_exact(bits);
    const F32Decimal d = exact ? *exact : f32_shortest(bits);
    const int n = static_cast<int>(decimal_length(d.mantissa));
    // The pieces are moved in fixed blocks of 16, which the room of `max_json_number` allows:
    // the longest text is 18 characters.
    char digits[32];
    write_digits_before(digits + n, d.mantissa);
    const auto block = [](char* to, const char* from) { std::memcpy(to, from, 16); };
    // The decimal exponent of the first digit decides the form: positional from -6 to 12.
    const int e = d.exponent + n - 1;
    if (e < -6 || e > 12) {
        out[0] = digits[0];
        std::size_t at = 1;
        if (n > 1) {
            out[1] = '.';
            block(out + 2, digits + 1);
            at = static_cast<std::size_t>(n) + 1;
        }
        out[at++] = 'e';
        out[at++] = e < 0 ? '-' : '+';
        const int magnitude = e < 0 ? -e : e;
        if (magnitude >= 10) {
            std::memcpy(out + at, digit_pairs + magnitude * 2, 2);
            return out + at + 2;
        }
        out[at] = static_cast<char>('0' + magnitude);
        return out + at + 1;
    }
    if (e < 0) {
        // 0.000ddd
        block(out, "0.00000000000000");
        block(out + 1 - e, digits);
        return out + 1 - e + n;
    }
    if (e >= n - 1) {
        // ddd000.0
        block(out, digits);
        block(out + n, "0000000000000000");
        std::memcpy(out + e + 1, ".0", 2);
        return out + e + 3;
    }
    // dd.ddd
    block(out, digits);
    out[e + 1] = '.';
    block(out + e + 2, digits + e + 1);
    return out + n + 1;
}

char* write_json_f64(char* out, double v) {
    return json_f64_text(out, v);
}

void append_json_f32(std::string& out, float v) {
    char buf[max_json_number];
    out.append(buf, write_json_f32(buf, v));
}

void append_json_f64(std::string& out, double v) {
    char buf[max_json_number];
    out.append(buf, write_json_f64(buf, v));
}

void append_plain(std::string& out, float v) {
    plain_text(out, v);
}
void append_plain(std::string& out, double v) {
    plain_text(out, v);
}

} // namespace qz
