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

constexpr std::uint64_t powers_of_5[] = {1u,
                                         5u,
                                         25u,
                                         125u,
                                         625u,
                                         3125u,
                                         15625u,
                                         78125u,
                                         390625u,
                                         1953125u,
                                         9765625u,
                                         48828125u,
                                         244140625u,
                                         1220703125u,
                                         6103515625u,
                                         30517578125u,
                                         152587890625u,
                                         762939453125u,
                                         3814697265625u,
                                         19073486328125u};

// Exactly `k` digits of `v` (below 10^k and 10^16, k from 1 to 19), leading zeros included, made
// in registers and stored as whole words: at most 8 bytes past the last digit are written over.
char* write_fixed_width(char* at, std::uint64_t v, int k) noexcept {
    constexpr std::uint64_t e8 = 100000000;
    if (k <= 8) {
        store_word(at, eight_digits(static_cast<std::uint32_t>(v)) >> (8 * (8 - k)));
        return at + k;
    }
    const auto high = static_cast<std::uint32_t>(v / e8);
    const auto low = static_cast<std::uint32_t>(v % e8);
    if (k <= 16) {
        store_word(at, eight_digits(high) >> (8 * (16 - k)));
    } else {
        store_word(at, 0x3030303030303030ull);
        store_word(at + k - 16, eight_digits(high));
    }
    store_word(at + k - 8, eight_digits(low));
    return at + k;
}

// Whole numbers, halves, quarters and the like have an exact decimal expansion; when it has at
// most 15 significant digits, no decimal with fewer digits comes within half a spacing of the
// value (that needs 10^-n > 2^-53), so the expansion itself is the shortest text. Writes it in
// positional form when it has one of those, from 1e-5 on, and gives the end; else null. `bits`
// is the value's encoding with the sign cleared, neither zero nor subnormal nor beyond finite.
char* short_exact_f64(char* at, std::uint64_t bits) noexcept {
    constexpr std::uint64_t limit = 1'000'000'000'000'000;
    const auto biased = static_cast<int>(bits >> 52);
    const std::uint64_t mantissa =
        (std::uint64_t{1} << 52) | (bits & ((std::uint64_t{1} << 52) - 1));
    const int zeros = std::countr_zero(mantissa);
    const std::uint64_t odd = mantissa >> zeros;
    // value = odd x 2^e
    const int e = biased - 1075 + zeros;
    if (e >= 0) {
        if (e >= 50 || odd >= (limit >> e)) return nullptr;
        at += write_decimal(at, odd << e);
        std::memcpy(at, ".0", 2);
        return at + 2;
    }
    // The fraction odd / 2^k has exactly k decimal places, the last a 5: odd's low k bits x 5^k
    // over 10^k. From 1e-5 on with at most 15 significant digits, k is below 20.
    const int k = -e;
    if (k >= 20) return nullptr;
    const std::uint64_t whole = odd >> k;
    const std::uint64_t fraction = (odd & ((std::uint64_t{1} << k) - 1)) * powers_of_5[k];
    if (whole != 0) {
        const std::size_t n = decimal_length(whole);
        if (n + static_cast<std::size_t>(k) > 15) return nullptr;
        at += write_decimal(at, whole);
    } else {
        // 0.000ddd: the first digit at most five places after the point.
        if (fraction >= limit || decimal_length(fraction) + 4 < static_cast<std::size_t>(k))
            return nullptr;
        *at++ = '0';
    }
    *at++ = '.';
    return write_fixed_width(at, fraction, k);
}

// The JSON rule of doubles from the shortest digits in scientific form, "d.ddde+XX", written by
// the standard conversion at a place of the text chosen so that the digits need the fewest
// moves: positional for decimal exponents from -5 to 15, else the exponent without its leading
// zero. `v` is finite and not negative; `at` has room for `max_json_number - 1` bytes.
char* shortest_f64_text(char* at, double v) noexcept {
    // The exponent of the digits is known only once they are written; that of the value's
    // binary exponent is at most one off, which tells where to write them for a value below 1.
    char* const start = at;
    char* p = at;
    const bool small = v < 1.0;
    if (small) p += 5; // room for "0.0000" ahead of the digits
    char* end = std::to_chars(p, start + max_json_number - 1, v, std::chars_format::scientific).ptr;
    // "e+XX", "e-XX" or "e+XXX": at least two exponent digits.
    const bool three = end[-4] != 'e';
    const char* e_at = end - (three ? 5 : 4);
    int exponent = (e_at[2] - '0') * 10 + (e_at[3] - '0');
    if (three) exponent = exponent * 10 + (e_at[4] - '0');
    if (e_at[1] == '-') exponent = -exponent;
    // The digits: p[0], then p[2..] when there is a point at p[1].
    const int n = e_at == p + 1 ? 1 : static_cast<int>(e_at - p) - 1;
    if (exponent < -5 || exponent > 15) {
        // d.ddde-7, de+16, d.ddde+308
        if (!three && e_at[2] == '0') {
            char* digit = const_cast<char*>(e_at) + 2;
            *digit = digit[1];
            end = digit + 1;
        }
        if (p == start) return end;
        std::memmove(start, p, static_cast<std::size_t>(end - p));
        return start + (end - p);
    }
    if (exponent < 0) {
        // 0.000ddd: the first digit moves over the point, the zeros go ahead of it.
        const int zeros = -exponent - 1;
        char* digits = start + 2 + zeros;
        char* first = p;
        const char d0 = *first;
        if (digits != first + 1) {
            // The digits sit where the room for "0.0000" put them: move them into place.
            std::memmove(digits + 1, first + 2, static_cast<std::size_t>(n - 1));
        }
        digits[0] = d0;
        std::memcpy(start, "0.00000", 2 + static_cast<std::size_t>(zeros));
        return digits + n;
    }
    if (small) {
        // A value just below 1 whose digits round up to 1: "1e+00".
        std::memmove(start, p, static_cast<std::size_t>(end - p));
        p = start;
    }
    // dd.ddd or ddd00.0: the digits before the point move left over it.
    for (int i = 1; i <= std::min(exponent, n - 1); ++i)
        p[i] = p[i + 1];
    if (exponent < n - 1) {
        p[exponent + 1] = '.';
        return p + n + 1;
    }
    char* tail = p + n;
    std::memset(tail, '0', static_cast<std::size_t>(exponent + 1 - n));
    tail += exponent + 1 - n;
    std::memcpy(tail, ".0", 2);
    return tail + 2;
}

// The JSON rule of doubles: positional for decimal exponents from -5 to 15.
char* json_f64_text(char* at, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool negative = bits >> 63 != 0;
    bits &= ~(std::uint64_t{1} << 63);
    if (bits >= 0x7FF0000000000000ull) [[unlikely]] {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    if (negative) *at++ = '-';
    if (bits == 0) {
        std::memcpy(at, "0.0", 3);
        return at + 3;
    }
    if (bits >> 52 != 0)
        if (char* end = short_exact_f64(at, bits)) return end;
    return shortest_f64_text(at, std::fabs(v));
}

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
