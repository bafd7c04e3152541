// Integers are written eight digits at a time; every length and each side of every power of
// ten must come out as the standard conversion writes it.
#include "core/decimal_text.hpp"

#include <charconv>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string standard(std::uint64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

TEST(DecimalText, EveryLengthAndPowerOfTen) {
    std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max()};
    std::mt19937_64 rng(7);
    for (std::uint64_t p = 1;; p *= 10) {
        values.insert(values.end(), {p - 1, p, p + 1, p * 9 / 10 + 12345 % p});
        for (int i = 0; i < 200; ++i)
            values.push_back(p + rng() % (p * 9 > p ? p * 9 : p));
        if (p > std::numeric_limits<std::uint64_t>::max() / 10) break;
    }
    for (const std::uint64_t v : values) {
        char out[20];
        const std::size_t n = qz::write_decimal(out, v);
        ASSERT_EQ(std::string(out, n), standard(v)) << v;
    }
}

} // namespace
