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

// Whole numbers, halves, quarters and the like have an exact decimal expansion; when it has at
// most 15 significant digits, no decimal with fewer digits comes within half a spacing of the
// value (that needs 10^-n > 2^-53), so the expansion itself is the shortest text. Writes it in
// positional form when it has one of those, from 1e-5 on, and gives the end; else null.
char* short_exact_f64(char* at, double v) {
    constexpr std::uint64_t limit = 1'000'000'000'000'000;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0) return nullptr; // zero and subnormals
    const std::uint64_t mantissa =
        (std::uint64_t{1} << 52) | (bits & ((std::uint64_t{1} << 52) - 1));
    const int zeros = std::countr_zero(mantissa);
    const std::uint64_t odd = mantissa >> zeros;
    // value = odd x 2^e, and with e < 0 = odd x 5^k / 10^k
    const int e = biased - 1075 + zeros;
    std::uint64_t digits = odd;
    int k = 0;
    if (e >= 0) {
        if (e >= 50 || odd >= (limit >> e)) return nullptr;
        digits = odd << e;
    } else {
        // odd x 5^k is at least 2^(bits of odd - 1 + floor(k log2 5)): past 2^50 it cannot be
        // below the limit, which settles most values without a multiplication.
        if (std::bit_width(odd) - 1 + ((-e * 2377) >> 10) >= 50) return nullptr;
        for (k = -e; k > 0 && digits < limit / 5; --k)
            digits *= 5;
        if (k != 0) return nullptr;
        k = -e;
    }
    if (digits >= limit) return nullptr;
    const int n = static_cast<int>(decimal_length(digits));
    // The decimal exponent of the first digit: the JSON rule starts its positional form at -5.
    const int first = n - 1 - k;
    if (first < -5) return nullptr;
    if (negative) *at++ = '-';
    char text[24];
    write_digits_before(text + n, digits);
    if (k == 0) {
        std::memcpy(at, text, static_cast<std::size_t>(n));
        std::memcpy(at + n, ".0", 2);
        return at + n + 2;
    }
    if (first < 0) {
        // 0.000ddd
        std::memcpy(at, "0.00000", static_cast<std::size_t>(1 - first));
        std::memcpy(at + 1 - first, text, static_cast<std::size_t>(n));
        return at + 1 - first + n;
    }
    // dd.ddd
    std::memcpy(at, text, static_cast<std::size_t>(first + 1));
    at[first + 1] = '.';
    std::memcpy(at + first + 2, text + first + 1, static_cast<std::size_t>(n - first - 1));
    return at + n + 1;
}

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
        if (char* end = short_exact_f64(at, v)) return end;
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

// The text of an f32's shortest digits, at most 9 of them: its first 8 bytes and the rest,
// with zero bytes past the last digit.
struct DigitWords {
    std::uint64_t head, tail;

    DigitWords(std::uint32_t mantissa, int n) noexcept {
        if (n <= 8) {
            head = eight_digits(mantissa) >> (8 * (8 - n));
            tail = 0;
        } else {
            const std::uint64_t rest = eight_digits(mantissa % 100000000);
            head = static_cast<std::uint64_t>('0' + mantissa / 100000000) | rest << 8;
            tail = rest >> 56;
        }
    }
    // The text from digit `p` (1 to 8) on.
    std::uint64_t from(int p) const noexcept {
        return p == 8 ? tail : head >> (8 * p) | tail << (64 - 8 * p);
    }
    void store(char* at) const noexcept {
        store_word(at, head);
        store_word(at + 8, tail);
    }
};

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
    // Every piece is stored as whole words, which the room of `max_json_number` allows: the
    // longest text is 18 characters, the last word stored ends before 24.
    const DigitWords digits(d.mantissa, n);
    // The decimal exponent of the first digit decides the form: positional from -6 to 12.
    const int e = d.exponent + n - 1;
    // d.ddd or dd.ddd: the digits, then the point and the digits after it over them.
    const auto split = [&](int p) {
        digits.store(out);
        out[p] = '.';
        store_word(out + p + 1, digits.from(p));
    };
    if (e < -6 || e > 12) {
        std::size_t at = 1;
        if (n > 1) {
            split(1);
            at = static_cast<std::size_t>(n) + 1;
        } else {
            digits.store(out);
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
        std::memcpy(out, "0.000000", 8);
        digits.store(out + 1 - e);
        return out + 1 - e + n;
    }
    if (e >= n - 1) {
        // ddd000.0
        digits.store(out);
        std::memcpy(out + n, "0000000000000000", 16);
        std::memcpy(out + e + 1, ".0", 2);
        return out + e + 3;
    }
    split(e + 1);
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
