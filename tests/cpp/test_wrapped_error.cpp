/*
 * Checks the layout of render. A message alone is just the message. One cause goes under a "Caused
 * by:" heading, indented by four spaces. Several causes are numbered right-aligned in five
 * columns, with later lines aligned under the text.
 */
#include "core/wrapped_error.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WrappedError, MessageAlone) {
    EXPECT_EQ(qz::WrappedError("top").render(), "top");
}

TEST(WrappedError, OneCauseIsIndentedByFour) {
    qz::WrappedError e("top");
    e.caused_by("first line\nsecond line");
    EXPECT_EQ(e.render(), "top\n\nCaused by:\n    first line\n    second line");
}

TEST(WrappedError, SeveralCausesAreNumberedInFiveColumns) {
    qz::WrappedError e("top");
    for (int i = 0; i < 11; ++i)
        e.caused_by(i == 1 ? std::string("two\nlines")
                           : std::string("c").append(std::to_string(i)));
    const std::string text = e.render();
    EXPECT_EQ(text.substr(0, 50), "top\n\nCaused by:\n    0: c0\n    1: two\n       lines\n");
    EXPECT_NE(text.find("\n   10: c10"), std::string::npos);
}

} // namespace
