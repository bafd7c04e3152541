#include "core/float_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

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
