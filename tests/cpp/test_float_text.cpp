/*
 * Checks the text forms of floating-point values: the JSON rule for double and float writes whole
 * numbers with ".0", switches to an exponent outside a positional range and writes non-finite
 * values as null, beside a plain form with no exponent and a debug form. Fixed tables pin exact
 * strings, and seeded random sweeps compare the JSON output with json_from_digits, a slow layout
 * of the digits qz::shortest_digits returns. Every helper runs an appender on an empty string
 * through `text`.
 */
#include "core/float_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

template <class F, class Fn> std::string text(Fn fn, F v) {
    std::string out;
    fn(out, v);
    return out;
}

std::string json64(double v) {
    return text(qz::append_json_f64, v);
}
std::string json32(float v) {
    return text(qz::append_json_f32, v);
}
std::string plain64(double v) {
    // append_plain is overloaded, so its bare name cannot be deduced as Fn; the cast picks the
    // double overload.
    return text(static_cast<void (*)(std::string&, double)>(qz::append_plain), v);
}
std::string plain32(float v) {
    return text(static_cast<void (*)(std::string&, float)>(qz::append_plain), v);
}
std::string debug64(double v) {
    return text(static_cast<void (*)(std::string&, double)>(qz::append_debug), v);
}

// Each bound of the positional form, the exponent forms, subnormals, the largest value, digits
// that round up to a new power of ten, exact values at the most digits of the short road, and
// whole parts that fill the first two words of the text.
TEST(FloatText, DoubleJsonRule) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {1.234567890123456e-5, "0.00001234567890123456"},
        {1e15, "1000000000000000.0"},
        {999999999999999.9, "999999999999999.9"},
        {1125899906842623.9, "1125899906842623.9"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1e23, "1e+23"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-300, "-2.5e-300"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {123456789012345.6, "123456789012345.6"},
        {0.000123456789012345, "0.000123456789012345"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::nextafter(std::numeric_limits<double>::min(), 0.0), "2.225073858507201e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::ldexp(1.0, -1074) * 3, "1.5e-323"},
        {std::nan(""), "null"},
        {-INFINITY, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json64(c.value), c.text) << std::hexfloat << c.value;
}

TEST(FloatText, SingleJsonRule) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {3.0f, "3.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {12.5f, "12.5"},
        {1e-6f, "0.000001"},
        {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},
        {1.5e-7f, "1.5e-7"},
        {0.00048828125f, "0.00048828125"},
        {0.0009765625f, "0.0009765625"},
        {1234567.0f, "1234567.0"},
        {8388607.5f, "8388607.5"},
        {16777216.0f, "16777216.0"},
        {999999.94f, "999999.94"},
        {1e12f, "1000000000000.0"},
        {std::nextafter(1e13f, 0.0f), "9999999000000.0"},
        {1e13f, "1e+13"},
        {-1.5e20f, "-1.5e+20"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::nextafter(std::numeric_limits<float>::min(), 0.0f), "1.1754942e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::nanf(""), "null"},
        {INFINITY, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json32(c.value), c.text) << std::hexfloat << c.value;
}

// The JSON text laid out from the standard conversion's shortest digits, the slow and plain
// way: positional for exponents of the first digit from `lowest` to `highest`.
template <class F> std::string json_from_digits(F v, int lowest, int highest) {
    // The digits come with a sign and the power of ten of the first digit: 1.5e-7 gives "15" with
    // exponent -7.
    const qz::Digits d = qz::shortest_digits(v);
    const std::string digits(d.digits, static_cast<std::size_t>(d.count));
    const int e = d.exponent;
    std::string out = d.negative ? "-" : "";
    // Outside the range: first digit, the rest after a point, and an exponent that always carries
    // a sign, so 1e16 against a highest of 15 gives "1e+16".
    if (e < lowest || e > highest) {
        out += digits[0];
        if (d.count > 1) out.append(".").append(digits, 1);
        return out + (e < 0 ? "e-" : "e+") + std::to_string(std::abs(e));
    }
    // Below one, -e-1 zeros follow "0.": 1e-5 has e = -5 and gives "0.00001".
    if (e < 0) return out + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    // When the digits end at or before the units place, zeros fill up to it and ".0" marks a whole
    // number: 1e15 gives "1", fifteen zeros, ".0".
    if (d.count - 1 <= e)
        return out + digits + std::string(static_cast<std::size_t>(e + 1 - d.count), '0') + ".0";
    // Otherwise the point falls after e+1 digits: "12345" with e = 2 gives "123.45".
    return out + digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
           digits.substr(static_cast<std::size_t>(e + 1));
}

// Values with a short exact expansion take a road of their own, the others are placed from
// the standard conversion's digits: both must give the text of the digits, at every exponent
// and on each side of the bounds of the positional form.
TEST(FloatText, DoubleJsonTextIsTheLayoutOfTheShortestDigits) {
    std::mt19937_64 rng(11);
    std::vector<double> values;
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        float single;
        // A float from a slice of the same random word; inserting it into the double vector widens
        // it exactly, so its double digits run long, as with 0.1f in the table.
        const auto single_bits = static_cast<std::uint32_t>(bits >> 20);
        std::memcpy(&single, &single_bits, sizeof single);
        // whole lies in [-1e9, 1e9] and is scaled by 2 to the power 0 down to -63, giving binary
        // fractions with short exact expansions.
        const auto whole = static_cast<std::int64_t>(bits % 2000000001) - 1000000000;
        values.insert(values.end(),
                      {any, single, std::ldexp(static_cast<double>(whole), -int(bits >> 58)),
                       std::ldexp(1.0, int(bits % 2100) - 1075)});
    }
    // Mantissas at 1, 9.5 and just either side of 1 and 10, times 1e-7 to 1e17, plus both
    // neighbours of each, straddle the bounds -5 and 15.
    for (int e = -7; e <= 17; ++e)
        for (const double m : {1.0, 9.5, 9.999999999999998, 1.0000000000000002})
            for (const double v : {m * std::pow(10.0, e), -m * std::pow(10.0, e)})
                values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, v * 2)});
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        // The double bounds match the table: 1e-5 stays positional while 9.999999999999999e-6 does
        // not, and so do 1e15 and 1e16.
        ASSERT_EQ(json64(v), json_from_digits(v, -5, 15)) << std::hexfloat << v;
    }
}

// The same for single precision: any bit pattern, whole numbers and short fractions, and the
// neighbours of every power of ten.
TEST(FloatText, SingleJsonTextIsTheLayoutOfTheShortestDigits) {
    std::mt19937_64 rng(12);
    std::vector<float> values;
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        float any;
        const auto any_bits = static_cast<std::uint32_t>(bits);
        std::memcpy(&any, &any_bits, sizeof any);
        // whole lies in [-1e8, 1e8]; one copy is scaled by 2 to the power 0 down to -31, the other
        // divided by 1000 in double and rounded to float.
        const auto whole = static_cast<std::int64_t>((bits >> 32) % 200000001) - 100000000;
        values.insert(values.end(), {any, std::ldexp(static_cast<float>(whole), -int(bits >> 59)),
                                     static_cast<float>(static_cast<double>(whole) / 1000.0)});
    }
    for (int e = -46; e <= 38; ++e) {
        // Rounded from double to float, the lowest powers become subnormal or zero, and 1e38 is
        // the highest power of ten a float holds.
        const float p = static_cast<float>(std::pow(10.0, e));
        for (const float v : {p, -p})
            values.insert(values.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, v * 2)});
    }
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        // Single precision stays positional from -6 to 12: 1e-6f and 1e12f do, 1e13f takes an
        // exponent.
        ASSERT_EQ(json32(v), json_from_digits(v, -6, 12)) << std::hexfloat << v;
    }
}

// Unlike the JSON rule, whole numbers get no ".0", and NaN and infinities are written out instead
// of null.
TEST(FloatText, PlainFormNeverUsesAnExponent) {
    EXPECT_EQ(plain32(1.0f), "1");
    EXPECT_EQ(plain32(0.5f), "0.5");
    EXPECT_EQ(plain32(0.1f), "0.1");
    EXPECT_EQ(plain32(1e6f), "1000000");
    EXPECT_EQ(plain32(1e-7f), "0.0000001");
    EXPECT_EQ(plain32(-0.0f), "-0");
    EXPECT_EQ(plain32(1e20f), "100000000000000000000");
    EXPECT_EQ(plain64(std::nan("")), "NaN");
    EXPECT_EQ(plain64(INFINITY), "inf");
    EXPECT_EQ(plain64(-INFINITY), "-inf");
    EXPECT_EQ(plain64(0.1), "0.1");
}

// Whole numbers keep ".0" but exponents carry no plus sign, and 0.00001 already takes one where
// JSON stays positional.
TEST(FloatText, DoubleDebugForm) {
    EXPECT_EQ(debug64(1.0), "1.0");
    EXPECT_EQ(debug64(1e16), "1e16");
    EXPECT_EQ(debug64(0.0001), "0.0001");
    EXPECT_EQ(debug64(0.00001), "1e-5");
    EXPECT_EQ(debug64(-2.5), "-2.5");
}

} // namespace
