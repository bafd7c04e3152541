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
std::string plain64(double v) {
    return text(static_cast<void (*)(std::string&, double)>(qz::append_plain), v);
}
std::string plain32(float v) {
    return text(static_cast<void (*)(std::string&, float)>(qz::append_plain), v);
}
std::string debug64(double v) {
    return text(static_cast<void (*)(std::string&, double)>(qz::append_debug), v);
}

TEST(FloatText, DoubleJsonRule) {
    EXPECT_EQ(json64(3.0), "3.0");
    EXPECT_EQ(json64(-0.0), "-0.0");
    EXPECT_EQ(json64(0.0), "0.0");
    EXPECT_EQ(json64(1e-5), "0.00001");
    EXPECT_EQ(json64(9.999999999999999e-6), "9.999999999999999e-6");
    EXPECT_EQ(json64(1e15), "1000000000000000.0");
    EXPECT_EQ(json64(1e16), "1e+16");
    EXPECT_EQ(json64(1.5e-7), "1.5e-7");
    EXPECT_EQ(json64(0.1), "0.1");
    EXPECT_EQ(json64(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(json64(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
    EXPECT_EQ(json64(std::nan("")), "null");
    EXPECT_EQ(json64(-INFINITY), "null");
}

// The JSON double text laid out from the shortest digits alone, the slow and plain way.
std::string json64_from_digits(double v) {
    const qz::Digits d = qz::shortest_digits(v);
    const std::string digits(d.digits, static_cast<std::size_t>(d.count));
    const int e = d.exponent;
    std::string out = d.negative ? "-" : "";
    if (e < -5 || e > 15) {
        out += digits.substr(0, 1);
        if (d.count > 1) out += "." + digits.substr(1);
        return out + (e < 0 ? "e-" : "e+") + std::to_string(std::abs(e));
    }
    if (e < 0) return out + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    if (d.count - 1 <= e)
        return out + digits + std::string(static_cast<std::size_t>(e + 1 - d.count), '0') + ".0";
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
        const auto single_bits = static_cast<std::uint32_t>(bits >> 20);
        std::memcpy(&single, &single_bits, sizeof single);
        const auto whole = static_cast<std::int64_t>(bits % 2000000001) - 1000000000;
        values.insert(values.end(),
                      {any, single, std::ldexp(static_cast<double>(whole), -int(bits >> 58)),
                       std::ldexp(1.0, int(bits % 2100) - 1075)});
    }
    for (int e = -7; e <= 17; ++e)
        for (const double m : {1.0, 9.5, 9.999999999999998, 1.0000000000000002})
            for (const double v : {m * std::pow(10.0, e), -m * std::pow(10.0, e)})
                values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, v * 2)});
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(json64(v), json64_from_digits(v)) << std::hexfloat << v;
    }
}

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

TEST(FloatText, DoubleDebugForm) {
    EXPECT_EQ(debug64(1.0), "1.0");
    EXPECT_EQ(debug64(1e16), "1e16");
    EXPECT_EQ(debug64(0.0001), "0.0001");
    EXPECT_EQ(debug64(0.00001), "1e-5");
    EXPECT_EQ(debug64(-2.5), "-2.5");
}

} // namespace
