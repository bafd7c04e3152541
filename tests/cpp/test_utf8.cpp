/*
 * Table-driven checks of check_utf8 and utf8_lossy on the same bytes, plus trimming of Unicode
 * white space. Each case gives the error text check_utf8 must produce and the string utf8_lossy
 * must return.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct Case {
    std::string bytes;
    std::string error; // empty: valid
    // What utf8_lossy must return, with R in place of each rejected piece.
    std::string lossy;
};

class Utf8 : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8, ChecksAndReplaces) {
    const Case& c = GetParam();
    auto error = qz::check_utf8(c.bytes);
    // A missing error compares as the empty text, so valid cases list "" as their error.
    EXPECT_EQ(error ? error->text() : "", c.error);
    EXPECT_EQ(qz::utf8_lossy(c.bytes), c.lossy);
}

// A truncated but well-begun sequence, such as E6 BC, becomes one R. Bytes rejected one at a time,
// as in ED A0 80, become one R each.
const std::string R = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    ::testing::Values(
        Case{"plain ascii text, long enough for the word loop", "",
             "plain ascii text, long enough for the word loop"},
        Case{"\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", "", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"},
        Case{"ab\xFF"
             "cd",
             "invalid utf-8 sequence of 1 bytes from index 2", "ab" + R + "cd"},
        Case{"a\xE6\xBC"
             "b",
             "invalid utf-8 sequence of 2 bytes from index 1", "a" + R + "b"},
        Case{"a\xE6\xBC", "incomplete utf-8 byte sequence from index 1", "a" + R},
        Case{"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", R + R + R},
        Case{"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0", R + R},
        Case{"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0", R + R + R + R},
        Case{"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0", R},
        Case{"x\0y"s, "", "x\0y"s}));

TEST(Utf8Trim, UnicodeWhiteSpace) {
    EXPECT_EQ(qz::trim_unicode_space("  a b \t\n"), "a b");
    EXPECT_EQ(qz::trim_unicode_space("\xE3\x80\x80"
                                     "SAVE\xC2\xA0"),
              "SAVE");
    // Input made only of white space trims to the empty text.
    EXPECT_EQ(qz::trim_unicode_space("\xE2\x80\x83"), "");
    // A multi-byte character that is not white space stays whole.
    EXPECT_EQ(qz::trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
}

} // namespace
