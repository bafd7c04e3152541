#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Writing unsigned integers in decimal: the count of digits from the bit width, so that no
// division is spent on counting, and the digits two a step or eight at once in a word.
namespace qz {

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19, every power of ten a 64-bit value holds.
inline constexpr std::uint64_t powers_of_10[] = {1u,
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

inline std::size_t decimal_length(std::uint64_t v) noexcept {
    // floor(log10(v)) from the bit width, corrected by one comparison.
    const auto t = static_cast<std::size_t>((std::bit_width(v | 1) * 1233) >> 12);
    return t - ((v | 1) < powers_of_10[t]) + 1;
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

// The digits of a value below 10^8, eight of them with leading zeros, as the bytes of a word
// from its lowest byte up, in text order. Made in registers: a text written a pair of digits at
// a time and then read back as a block would have the read wait for the writes to land.
inline std::uint64_t eight_digits(std::uint32_t v) noexcept {
    // Two halves of four digits in 32-bit lanes, then pairs in 16-bit lanes, then single
    // digits in bytes; each division is a multiply and shift that is exact for the lane's range,
    // and each remainder is folded into one more multiply: (x << w) + q x (1 - d << w) puts
    // q = x / d in the low lane and x - q d in the high one.
    const std::uint64_t x = v;
    const std::uint64_t high4 = (x * 109951163) >> 40;
    const std::uint64_t halves = (x << 32) + high4 * (1 - (std::uint64_t{10000} << 32));
    const std::uint64_t high_pairs = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t pairs = (halves << 16) + high_pairs * (1 - (std::uint64_t{100} << 16));
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return (pairs << 8) + tens * (1 - (std::uint64_t{10} << 8)) + 0x3030303030303030ull;
}

// Stores the word's bytes from its lowest up.
inline void store_word(char* at, std::uint64_t w) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<char>(w >> (8 * i));
    } else {
        std::memcpy(at, &w, 8);
    }
}

// The digits of `v` at `out`, which has room for 20 (all of it may be written over); the
// result is their number. Each run of eight digits is made in registers and stored as one word;
// values below 1000, the most common by far, take a table lookup or two.
inline std::size_t write_decimal(char* out, std::uint64_t v) noexcept {
    if (v < 10) {
        *out = static_cast<char>('0' + v);
        return 1;
    }
    if (v < 100) {
        std::memcpy(out, digit_pairs + 2 * v, 2);
        return 2;
    }
    if (v < 1000) {
        *out = static_cast<char>('0' + v / 100);
        std::memcpy(out + 1, digit_pairs + 2 * (v % 100), 2);
        return 3;
    }
    constexpr std::uint64_t e8 = 100000000;
    const std::size_t n = decimal_length(v);
    if (n <= 8) {
        store_word(out, eight_digits(static_cast<std::uint32_t>(v)) >> (8 * (8 - n)));
        return n;
    }
    const auto low = static_cast<std::uint32_t>(v % e8);
    v /= e8;
    if (n <= 16) {
        store_word(out, eight_digits(static_cast<std::uint32_t>(v)) >> (8 * (16 - n)));
    } else {
        // At most four leading digits, then eight more.
        store_word(out, eight_digits(static_cast<std::uint32_t>(v / e8)) >> (8 * (24 - n)));
        store_word(out + n - 16, eight_digits(static_cast<std::uint32_t>(v % e8)));
    }
    store_word(out + n - 8, eight_digits(low));
    return n;
}

} // namespace qz
