#include "core/f64_shortest.hpp"

#include <bit>

// The table of powers of ten, worked out exactly when compiling: 5^e by repeated
// multiplication for e >= 0, and floor(2^832 / 5^j) by repeated division for the negative ones
// (a floor of a floor by a whole number is the floor of the whole quotient), then the upper 126
// bits of each plus one.
namespace qz::shortest {

namespace {

// An unsigned number of 28 limbs of 32 bits, lowest first: room for 2^832 and for 5^324.
struct Big {
    static constexpr int limbs = 28;
    std::uint32_t limb[limbs] = {};

    constexpr void times5() {
        std::uint64_t carry = 0;
        for (auto& l : limb) {
            const std::uint64_t x = std::uint64_t{l} * 5 + carry;
            l = static_cast<std::uint32_t>(x);
            carry = x >> 32;
        }
    }
    constexpr void divide5() {
        std::uint64_t rest = 0;
        for (int i = limbs - 1; i >= 0; --i) {
            const std::uint64_t x = rest << 32 | limb[i];
            limb[i] = static_cast<std::uint32_t>(x / 5);
            rest = x % 5;
        }
    }
    constexpr int bit_length() const {
        for (int i = limbs - 1; i >= 0; --i)
            if (limb[i] != 0) return i * 32 + std::bit_width(limb[i]);
        return 0;
    }
    // Bits `from` to `from + 62`; those below bit 0 are zero.
    constexpr std::uint64_t bits63(int from) const {
        constexpr std::uint64_t mask = (std::uint64_t{1} << 63) - 1;
        if (from < 0) return from <= -63 ? 0 : bits63(0) << -from & mask;
        const int w = from / 32, shift = from % 32;
        const std::uint64_t low = limb[w] | std::uint64_t{limb[w + 1]} << 32;
        const std::uint64_t high = limb[w + 2];
        return (low >> shift | (shift == 0 ? 0 : high << (64 - shift))) & mask;
    }
};

// The upper 126 bits of `v` (shifted up when it has fewer), plus one.
constexpr Power upper_plus_one(const Big& v) {
    const int low = v.bit_length() - 126;
    Power p{v.bits63(low + 63), v.bits63(low) + 1};
    if (p.low >> 63 != 0) {
        p.low &= (std::uint64_t{1} << 63) - 1;
        ++p.high;
    }
    return p;
}

constexpr auto make_powers() {
    std::array<Power, max_power - min_power + 1> t{};
    Big five{};
    five.limb[0] = 1;
    for (int e = 0; e <= max_power; ++e) {
        t[static_cast<std::size_t>(e - min_power)] = upper_plus_one(five);
        five.times5();
    }
    Big inverse{};
    inverse.limb[Big::limbs - 2] = 1; // 2^832
    for (int j = 1; j <= -min_power; ++j) {
        inverse.divide5();
        // floor(2^832 / 5^j) has the upper bits of 10^-j times a power of two.
        t[static_cast<std::size_t>(-j - min_power)] = upper_plus_one(inverse);
    }
    return t;
}

} // namespace

constexpr std::array<Power, max_power - min_power + 1> computed_powers = make_powers();
const std::array<Power, max_power - min_power + 1> powers = computed_powers;

constexpr std::array<SingleScale, 512> computed_single_scales = [] {
    std::array<SingleScale, 512> t{};
    for (int irregular = 0; irregular < 2; ++irregular)
        for (int biased = 0; biased < 256; ++biased) {
            const int q = biased != 0 ? biased - 150 : -149;
            const int k = irregular != 0 ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
            const Power& p = computed_powers[static_cast<std::size_t>(-k - min_power)];
            t[static_cast<std::size_t>(irregular * 256 + biased)] = {p.high + 1, k,
                                                                     q + floor_log2_pow10(-k) + 33};
        }
    return t;
}();
const std::array<SingleScale, 512> single_scales = computed_single_scales;

} // namespace qz::shortest
