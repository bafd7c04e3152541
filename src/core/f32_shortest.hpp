#pragma once

#include "core/f64_shortest.hpp"

#include <cstdint>

namespace qz {

// A positive finite single-precision value as the shortest decimal that reads back as it:
// value = mantissa x 10^exponent. Of several shortest decimals, the nearest; of two nearest,
// the even one. The mantissa may end in zeros.
struct F32Decimal {
    std::uint32_t mantissa = 0;
    std::int32_t exponent = 0;
};

// `bits` is the value's IEEE-754 encoding, sign cleared; neither zero nor infinite nor NaN.
// The same method as `f64_shortest`, whose table's upper halves are precise enough here.
inline F32Decimal f32_shortest(std::uint32_t bits) noexcept {
    using namespace shortest;
    constexpr std::uint32_t hidden = std::uint32_t{1} << 23;
    const std::uint32_t fraction = bits & (hidden - 1);
    const auto biased = static_cast<int>(bits >> 23);
    // value = c x 2^(biased - 150), or c x 2^-149 when subnormal
    const std::uint32_t c = biased != 0 ? hidden | fraction : fraction;
    // A power of two has its lower neighbour at half the distance of the upper one.
    const bool irregular = fraction == 0 && biased > 1;
    const SingleScale& scale = irregular ? single_scales[static_cast<std::size_t>(biased + 256)]
                                         : single_scales[static_cast<std::size_t>(biased)];
    // The value and the halfway points times 4, scaled: c x 4, less 2 (1 below a power of two)
    // and plus 2, times g x 2^h, from one product and the product of the step.
    using Wide = unsigned __int128;
    const Wide step = Wide{scale.g} << scale.h;
    const Wide vb_wide = Wide{scale.g} * (std::uint64_t{c} << (scale.h + 2));
    // floor(x / 2^95), with its lowest bit set when bits 64 to 94 are not all zero.
    const auto round_to_odd = [](Wide x) {
        const auto x1 = static_cast<std::uint64_t>(x >> 64);
        return static_cast<std::uint32_t>((x1 >> 31) | (((x1 & 0xFFFFFFFF) + 0xFFFFFFFF) >> 32));
    };
    const std::uint32_t vb = round_to_odd(vb_wide);
    const std::uint32_t vbl = round_to_odd(vb_wide - (irregular ? step : step << 1));
    const std::uint32_t vbr = round_to_odd(vb_wide + (step << 1));
    const int k = scale.k;
    return {pick<std::uint32_t>(vb, vbl, vbr, c & 1), k};
}

} // namespace qz
