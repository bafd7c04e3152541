#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The shortest decimal that reads back as a binary floating-point value, by the Schubfach
// method: the value and the two halfway points to its neighbours are scaled by a power of ten
// with one rounded-to-odd product each, which leaves only four candidates (the scaled value
// rounded down and up, and the two multiples of ten around it); plain comparisons with the
// scaled halfway points pick the shortest, and of those the nearest. No loop.
namespace qz {

// mantissa x 10^exponent. The mantissa may end in zeros: the text drops them for less than
// a division would cost here.
struct ShortestDecimal {
    std::uint64_t mantissa = 0;
    int exponent = 0;
};

namespace shortest {

// floor(10^e x 2^(125 - floor(log2 10^e))) + 1, a number from 2^125 to 2^126, as its upper
// and lower 63 bits, for e from `min_power` to `max_power`.
struct Power {
    std::uint64_t high, low;
};
inline constexpr int min_power = -292;
inline constexpr int max_power = 324;
extern const std::array<Power, max_power - min_power + 1> powers;

inline const Power& power(int e) noexcept {
    return powers[static_cast<std::size_t>(e - min_power)];
}

// floor(log10(2^e)) and floor(log10(3/4 x 2^e)), exact for |e| <= 1100, and floor(log2(10^e)),
// exact for |e| <= 400
// (checked against exact arithmetic once over that range).
constexpr int floor_log10_pow2(int e) noexcept {
    return static_cast<int>((std::int64_t{e} * 661'971'961'083) >> 41);
}
constexpr int floor_log10_three_quarters_pow2(int e) noexcept {
    return static_cast<int>((std::int64_t{e} * 661'971'961'083 - 274'743'187'321) >> 41);
}
constexpr int floor_log2_pow10(int e) noexcept {
    return static_cast<int>((std::int64_t{e} * 913'124'641'741) >> 38);
}

// For single precision, by biased exponent (then again for the powers of two, whose lower
// neighbour is nearer): the decimal exponent k of the scaled value, the shift h of the mantissa
// and the factor g, the upper 63 bits of the power of ten 10^-k plus one.
struct SingleScale {
    std::uint64_t g;
    std::int32_t k, h;
};
extern const std::array<SingleScale, 512> single_scales;

inline std::uint64_t mul_high(std::uint64_t a, std::uint64_t b) noexcept {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

// The candidates left by the scaled value `vb` and halfway points `vbl`, `vbr` (all times 4,
// rounded to odd): the one to write, times 10^k. `open` is 1 when the halfway points do not
// themselves read back as the value (an odd mantissa: a tie rounds to the even neighbour).
template <class U> U pick(U vb, U vbl, U vbr, U open) noexcept {
    const U s = vb >> 2;
    const U t = s + 1;
    // The multiples of ten below and above: one digit fewer, when exactly one is inside.
    const U below10 = s / 10 * 10;
    const U above10 = below10 + 10;
    const bool below10_in = vbl + open <= below10 << 2;
    const bool above10_in = (above10 << 2) + open <= vbr;
    // Below 10, s is one digit already and the multiples of ten are no shorter.
    if (s >= 10 && below10_in != above10_in) return below10_in ? below10 : above10;
    // Otherwise s or s + 1, at least one of which is inside; of both, the nearer, or the even
    // one on a tie.
    const U s_in = vbl + open <= s << 2;
    const U t_in = (t << 2) + open <= vbr;
    const U twice_mid = (s + t) << 1;
    const U s_nearer = U(vb < twice_mid) | (U(vb == twice_mid) & ~s & 1);
    return t - (s_in & ((t_in ^ 1) | s_nearer));
}

} // namespace shortest

// `bits` is the value's IEEE-754 encoding, sign cleared; neither zero nor infinite nor NaN.
inline ShortestDecimal f64_shortest(std::uint64_t bits) noexcept {
    using namespace shortest;
    constexpr std::uint64_t hidden = std::uint64_t{1} << 52;
    const std::uint64_t fraction = bits & (hidden - 1);
    const auto biased = static_cast<int>(bits >> 52);
    // value = c x 2^q
    const std::uint64_t c = biased != 0 ? hidden | fraction : fraction;
    const int q = biased != 0 ? biased - 1075 : -1074;
    // A power of two has its lower neighbour at half the distance of the upper one.
    const bool regular = fraction != 0 || biased <= 1;
    const std::uint64_t cb = c << 2;
    const std::uint64_t cbl = regular ? cb - 2 : cb - 1;
    const std::uint64_t cbr = cb + 2;
    const int k = regular ? floor_log10_pow2(q) : floor_log10_three_quarters_pow2(q);
    const int h = q + floor_log2_pow10(-k) + 2;
    const Power& g = power(-k);
    // floor(g x cp / 2^127), with its lowest bit set when anything was dropped.
    const auto scaled = [&](std::uint64_t cp) {
        const std::uint64_t x1 = mul_high(g.low, cp);
        const std::uint64_t y0 = g.high * cp;
        const std::uint64_t y1 = mul_high(g.high, cp);
        const std::uint64_t z = (y0 >> 1) + x1;
        constexpr std::uint64_t low63 = (std::uint64_t{1} << 63) - 1;
        return (y1 + (z >> 63)) | (((z & low63) + low63) >> 63);
    };
    const std::uint64_t vb = scaled(cb << h);
    const std::uint64_t vbl = scaled(cbl << h);
    const std::uint64_t vbr = scaled(cbr << h);
    return {pick<std::uint64_t>(vb, vbl, vbr, c & 1), k};
}

} // namespace qz
