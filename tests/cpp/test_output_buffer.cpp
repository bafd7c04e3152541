// The memory of export texts: what it keeps through growing, trimming and moving between the
// allocator's blocks and mappings of its own.
#include "core/output_buffer.hpp"

#include <cstddef>
#include <gtest/gtest.h>

namespace {

using qz::OutputBuffer;

void fill(OutputBuffer& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        b.data()[i] = static_cast<char>(i * 7 + 3);
}

bool holds(const OutputBuffer& b, std::size_t to) {
    for (std::size_t i = 0; i < to; ++i)
        if (b.data()[i] != static_cast<char>(i * 7 + 3)) return false;
    return true;
}

TEST(OutputBuffer, GrowingKeepsWhatWasWrittenAcrossEverySize) {
    OutputBuffer b;
    std::size_t written = 0;
    // Small blocks, the first mapped one, then mappings grown in place or moved.
    for (std::size_t size : {std::size_t{100}, std::size_t{5000}, std::size_t{3} << 20,
                             std::size_t{9} << 20, (std::size_t{40} << 20) + 123}) {
        b.grow(size, written);
        ASSERT_GE(b.capacity(), size);
        ASSERT_TRUE(holds(b, written)) << size;
        fill(b, written, size);
        written = size;
    }
    ASSERT_TRUE(holds(b, written));
}

TEST(OutputBuffer, GrowingKeepsOnlyWhatIsAskedFor) {
    OutputBuffer b;
    b.grow(64, 0);
    fill(b, 0, 64);
    b.grow(std::size_t{2} << 20, 10);
    EXPECT_TRUE(holds(b, 10));
}

TEST(OutputBuffer, TrimmingKeepsTheFrontOfAMappingAndDropsASmallBlock) {
    OutputBuffer b;
    b.grow(std::size_t{12} << 20, 0);
    fill(b, 0, std::size_t{12} << 20);
    b.trim(std::size_t{2} << 20);
    EXPECT_EQ(b.capacity(), std::size_t{2} << 20);
    EXPECT_TRUE(holds(b, std::size_t{2} << 20));
    b.grow(std::size_t{6} << 20, std::size_t{2} << 20); // the trimmed mapping grows again
    EXPECT_TRUE(holds(b, std::size_t{2} << 20));
    b.trim(std::size_t{8} << 20); // within what is kept: nothing changes
    EXPECT_EQ(b.capacity(), std::size_t{6} << 20);
    b.trim(100); // less than a page of a mapping: nothing can stay
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);

    b.grow(5000, 0);
    b.trim(4096);
    EXPECT_EQ(b.capacity(), 0u);
}

TEST(OutputBuffer, MovingHandsTheMemoryOver) {
    OutputBuffer a;
    a.grow(std::size_t{3} << 20, 0);
    fill(a, 0, 1000);
    char* data = a.data();
    OutputBuffer b(std::move(a));
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(b.data(), data);
    OutputBuffer c;
    c.grow(10, 0);
    c = std::move(b);
    EXPECT_TRUE(holds(c, 1000));
}

} // namespace
