#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qz {

// A seed drawn from the system's random source, for a table whose keys come from a file: with
// a seed of its own, no file can line its keys up in one run of slots.
std::uint64_t random_seed();

namespace detail {

// The high and low halves of the 128-bit product, folded into one word.
inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
#else
    const std::uint64_t ha = a >> 32, la = a & 0xFFFFFFFFu, hb = b >> 32, lb = b & 0xFFFFFFFFu;
    const std::uint64_t high = ha * hb, mid0 = ha * lb, mid1 = hb * la, low = la * lb;
    const std::uint64_t t = low + (mid0 << 32);
    const std::uint64_t lo = t + (mid1 << 32);
    const std::uint64_t hi = high + (mid0 >> 32) + (mid1 >> 32) + (t < low) + (lo < t);
    return hi ^ lo;
#endif
}

inline std::uint64_t load64(const char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint64_t load32(const char* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace detail

// A seeded hash of a byte string. Short texts, the names of class definitions, take two
// multiplications; longer ones one more for each 16 bytes.
inline std::uint64_t seeded_hash(std::string_view text, std::uint64_t seed) noexcept {
    using detail::fold_multiply;
    using detail::load32;
    using detail::load64;
    constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t state = seed ^ k0, a = 0, b = 0;
    if (n <= 16) {
        if (n >= 4) {
            const std::size_t step = (n >> 3) << 2;
            a = (load32(p) << 32) | load32(p + step);
            b = (load32(p + n - 4) << 32) | load32(p + n - 4 - step);
        } else if (n > 0) {
            const auto byte = [&](std::size_t i) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
            };
            a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
        }
    } else {
        std::size_t left = n;
        for (; left > 16; left -= 16, p += 16)
            state = fold_multiply(load64(p) ^ k1, load64(p + 8) ^ state);
        a = load64(p + left - 16);
        b = load64(p + left - 8);
    }
    return fold_multiply(k1 ^ n, fold_multiply(a ^ k1, b ^ state));
}

// A seeded hash of a 32-bit id: splitmix64's finaliser over the id and the seed.
inline std::uint64_t seeded_hash(std::uint32_t id, std::uint64_t seed) noexcept {
    std::uint64_t z = id ^ seed;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace qz
