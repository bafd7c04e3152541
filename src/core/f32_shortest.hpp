#pragma once

#include <cstdint>

namespace qz {

// A positive finite single-precision value as the shortest decimal that reads back as it:
// value = mantissa x 10^exponent, with the mantissa's last digit not 0 unless it is the only
// one. Of several shortest decimals, the nearest; of two nearest, the even one.
struct F32Decimal {
    std::uint32_t mantissa = 0;
    std::int32_t exponent = 0;
};

// `bits` is the value's IEEE-754 encoding, sign cleared; neither zero nor infinite nor NaN.
F32Decimal f32_shortest(std::uint32_t bits) noexcept;

} // namespace qz
