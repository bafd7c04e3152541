#include "core/float_text.hpp"

#include "core/decimal_text.hpp"
#include "core/f32_shortest.hpp"
#include "core/f64_shortest.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

constexpr std::uint64_t zero_chars = 0x3030303030303030;

// "e+7", "e-45", "e+308".
char* write_exponent(char* at, int e) noexcept {
    at[0] = 'e';
    at[1] = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    if (magnitude < 10) {
        at[2] = static_cast<char>('0' + magnitude);
        return at + 3;
    }
    if (magnitude < 100) {
        std::memcpy(at + 2, digit_pairs + magnitude * 2, 2);
        return at + 4;
    }
    at[2] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(at + 3, digit_pairs + magnitude % 100 * 2, 2);
    return at + 5;
}

// The JSON text of a positive value from its digits as three words of text (`w`, first
// character in the lowest byte, '0's after the last digit), the count `n` of its significant
// digits and the decimal exponent `e` of the first: positional from `lowest` to `highest`, else
// with an exponent. Every piece is stored as whole words at a place worked out from `n` and
// `e`, over the room of `max_json_number`, with no branch on their count and nothing read back.
template <int lowest, int highest>
char* json_text(char* out, const std::uint64_t (&w)[3], int n, int e) noexcept {
    if (e >= 0 && e <= highest) {
        // dd.ddd and ddd00.0 alike: the digits, then '0's, with the point after the whole part
        // and at least one digit after it.
        const int point = e + 1;
        store_word(out, w[0]);
        store_word(out + 8, w[1]);
        out[point] = '.';
        // The digits from `point` (1 to 16) on: whole words from w[point / 8], then shifted
        // into place.
        const bool one = point >= 8;
        const bool two = highest >= 15 && point >= 16;
        const std::uint64_t a = two ? w[2] : one ? w[1] : w[0];
        const std::uint64_t b = two ? zero_chars : one ? w[2] : w[1];
        const std::uint64_t c = one ? zero_chars : w[2];
        const int shift = 8 * (point & 7);
        // (x << 1) << (63 - shift) is x << (64 - shift), and 0 when shift is 0.
        store_word(out + point + 1, a >> shift | (b << 1) << (63 - shift));
        store_word(out + point + 9, b >> shift | (c << 1) << (63 - shift));
        return out + std::max(n, point + 1) + 1;
    }
    if (e < 0 && e >= lowest) {
        // 0.000ddd
        std::memcpy(out, "0.000000", 8);
        for (int i = 0; i < 3; ++i)
            store_word(out + 1 - e + 8 * i, w[i]);
        return out + 1 - e + n;
    }
    // d.ddde+XX, de-X
    store_word(out, w[0]);
    out[1] = '.';
    store_word(out + 2, w[0] >> 8 | w[1] << 56);
    store_word(out + 10, w[1] >> 8 | w[2] << 56);
    return write_exponent(out + n + (n > 1 ? 1 : 0), e);
}

// The count of '0' characters at the top of a word of text.
int top_zero_chars(std::uint64_t w) noexcept {
    return std::countl_zero(w ^ zero_chars) >> 3;
}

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

// The shape of an exact text: a value of `mantissa_bits` stored bits and exponent bias `bias`
// (as the encoding's exponent field counts it, less the bits) whose spacing allows `digits`
// significant digits (10^-digits > 2^-(mantissa_bits + 1)), in positional form from
// 10^-(zeros + 1) on.
struct ExactShape {
    int mantissa_bits, bias, digits, zeros;
};
constexpr ExactShape double_shape{52, 1075, 15, 4};
constexpr ExactShape single_shape{23, 150, 7, 5};

// Whole numbers, halves, quarters and the like have an exact decimal expansion; when it has at
// most `digits` significant digits, no decimal with fewer digits comes within half a spacing of
// the value, so the expansion itself is the shortest text. Writes it in positional form when
// it has one of those, and gives the end; else null. `bits` is the value's encoding with the
// sign cleared, neither zero nor subnormal nor beyond finite.
template <ExactShape S> char* short_exact(char* at, std::uint64_t bits) noexcept {
    const std::uint64_t limit = powers_of_10[S.digits];
    const auto biased = static_cast<int>(bits >> S.mantissa_bits);
    const std::uint64_t mantissa = (std::uint64_t{1} << S.mantissa_bits) |
                                   (bits & ((std::uint64_t{1} << S.mantissa_bits) - 1));
    const int zeros = std::countr_zero(mantissa);
    const std::uint64_t odd = mantissa >> zeros;
    // value = odd x 2^e
    const int e = biased - S.bias + zeros;
    if (e >= 0) {
        // A whole number below the limit, which needs e below the limit's width.
        if (e >= static_cast<int>(std::bit_width(limit)) || odd >= (limit >> e)) return nullptr;
        at += write_decimal(at, odd << e);
        std::memcpy(at, ".0", 2);
        return at + 2;
    }
    // The fraction odd / 2^k has exactly k decimal places, the last a 5: odd's low k bits x 5^k
    // over 10^k. With at most `digits` significant digits from the first allowed place on, k is
    // below 20.
    const int k = -e;
    if (k >= 20) return nullptr;
    const std::uint64_t whole = odd >> k;
    const std::uint64_t fraction = (odd & ((std::uint64_t{1} << k) - 1)) * powers_of_5[k];
    if (whole != 0) {
        const std::size_t n = decimal_length(whole);
        if (n + static_cast<std::size_t>(k) > S.digits) return nullptr;
        at += write_decimal(at, whole);
    } else {
        // 0.000ddd: the first digit at most `zeros + 1` places after the point.
        if (fraction >= limit || decimal_length(fraction) + S.zeros < static_cast<std::size_t>(k))
            return nullptr;
        *at++ = '0';
    }
    *at++ = '.';
    return write_fixed_width(at, fraction, k);
}

// The texts that need no search for digits: "null" beyond finite, the sign, "0.0", and the
// exact short values. Gives the end of the whole text; else null, with the sign written and
// cleared from `bits` and `out` past it.
template <ExactShape S, class U> char* text_without_search(char*& out, U& bits) noexcept {
    constexpr U sign = U{1} << (8 * sizeof(U) - 1);
    constexpr U infinite = (sign - 1) & ~((U{1} << S.mantissa_bits) - 1);
    const bool negative = (bits & sign) != 0;
    bits &= ~sign;
    if (bits >= infinite) [[unlikely]] {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (negative) *out++ = '-';
    if (bits == 0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    if (bits >> S.mantissa_bits == 0) return nullptr; // subnormal
    return short_exact<S>(out, bits);
}

} // namespace

char* write_json_f32(char* out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (char* end = text_without_search<single_shape>(out, bits)) return end;
    // At most 9 digits (below 10 x 2^24), made exactly 9 by appending zeros: their text is
    // then in place whatever their count, and the zeros are counted on it. A normal value's
    // digits are at least 2^23, 7 of them.
    const F32Decimal d = f32_shortest(bits);
    const std::uint32_t r = d.mantissa;
    int length;
    std::uint32_t m;
    if (bits >> 23 != 0) [[likely]] {
        length = 7 + (r >= 10000000) + (r >= 100000000);
        m = r >= 10000000 ? (r >= 100000000 ? r : r * 10) : r * 100;
    } else {
        length = static_cast<int>(decimal_length(r));
        m = static_cast<std::uint32_t>(r * powers_of_10[9 - length]);
    }
    const std::uint64_t low = eight_digits(m % 100000000);
    const std::uint64_t w[3] = {('0' + m / 100000000) | low << 8, low >> 56 | zero_chars << 8,
                                zero_chars};
    // Digits 2 to 9 are the top of w[0] and the lowest byte of w[1].
    const int n = (w[1] & 0xFF) != '0' ? 9 : 8 - top_zero_chars(w[0]);
    return json_text<-6, 12>(out, w, n, d.exponent + length - 1);
}

char* write_json_f64(char* out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (char* end = text_without_search<double_shape>(out, bits)) return end;
    // At most 17 digits (below 10 x 2^53), made exactly 17 by appending zeros. A normal
    // value's digits are at least 2^52, 16 of them.
    constexpr std::uint64_t e8 = 100000000;
    const ShortestDecimal d = f64_shortest(bits);
    const std::uint64_t r = d.mantissa;
    int length;
    std::uint64_t m;
    if (bits >> 52 != 0) [[likely]] {
        length = 16 + (r >= e8 * e8);
        m = r >= e8 * e8 ? r : r * 10;
    } else {
        length = static_cast<int>(decimal_length(r));
        m = r * powers_of_10[17 - length];
    }
    const std::uint64_t rest = m % (e8 * e8);
    const std::uint64_t middle = eight_digits(static_cast<std::uint32_t>(rest / e8));
    const std::uint64_t low = eight_digits(static_cast<std::uint32_t>(rest % e8));
    const std::uint64_t w[3] = {('0' + m / (e8 * e8)) | middle << 8, middle >> 56 | low << 8,
                                low >> 56 | zero_chars << 8};
    // The 17 digits are followed by seven '0's in w[2].
    const int zeros = w[2] != zero_chars   ? top_zero_chars(w[2])
                      : w[1] != zero_chars ? 8 + top_zero_chars(w[1])
                                           : 16 + top_zero_chars(w[0]);
    return json_text<-5, 15>(out, w, 24 - zeros, d.exponent + length - 1);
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
