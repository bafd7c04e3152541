#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Writing unsigned integers in decimal: two digits a step, and the count of digits from the bit
// width, so that no digit is produced twice and no division is spent on counting.
namespace qz {

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline std::size_t decimal_length(std::uint64_t v) noexcept {
    static constexpr std::uint64_t powers[] = {1u,
                                               10u,
                                               100u,
                                               1000u,
                                               10000u,
                                               100000u,
                                               1000000u,
                                               10000000u,
                                               100000000u,
                                               1000000000u,
                                               10000000000u,
                                               100000000000u,
                                               1000000000000u,
                                               10000000000000u,
                                               100000000000000u,
                                               1000000000000000u,
                                               10000000000000000u,
                                               100000000000000000u,
                                               1000000000000000000u,
                                               10000000000000000000u};
    // floor(log10(v)) from the bit width, corrected by one comparison.
    const auto t = static_cast<std::size_t>((std::bit_width(v | 1) * 1233) >> 12);
    return t - ((v | 1) < powers[t]) + 1;
}

// The digits of `v`, ending just before `end`.
inline void write_digits_before(char* end, std::uint64_t v) noexcept {
    while (v >= 100) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        end -= 2;
        std::memcpy(end, digit_pairs + pair, 2);
    }
    if (v >= 10)
        std::memcpy(end - 2, digit_pairs + v * 2, 2);
    else
        end[-1] = static_cast<char>('0' + v);
}

// The digits of `v` at `out`, which has room for 20; the result is their number.
inline std::size_t write_decimal(char* out, std::uint64_t v) noexcept {
    const std::size_t n = decimal_length(v);
    write_digits_before(out + n, v);
    return n;
}

} // namespace qz
