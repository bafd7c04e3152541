#include "core/bit_reader.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using qz::BitReader;

// Bit `i` of the stream, the slow and obvious way; bits past the held bytes are 0.
unsigned bit_at(const std::vector<std::uint8_t>& data, std::uint64_t i) {
    return i / 8 < data.size() ? (data[i / 8] >> (i % 8)) & 1 : 0;
}

std::uint64_t reference(const std::vector<std::uint8_t>& data, std::uint64_t pos, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < width; ++k)
        v |= std::uint64_t{bit_at(data, pos + k)} << k;
    return v;
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> data(n);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

TEST(BitReader, EveryWidthAtEveryOffsetMatchesBitByBitReading) {
    // Long enough for the word path, with the last reads running into the tail path and the
    // stream declared longer than the held bytes so that reads cross into the zero part.
    const auto data = random_bytes(24);
    for (std::uint64_t size : {std::uint64_t{24}, std::uint64_t{40}}) {
        for (unsigned width = 1; width <= 64; ++width) {
            for (std::uint64_t start = 0; start + width <= size * 8; ++start) {
                BitReader r(data, size);
                ASSERT_TRUE(r.seek(start));
                auto v = r.read(width);
                ASSERT_TRUE(v) << width << " at " << start;
                EXPECT_EQ(*v, reference(data, start, width)) << width << " at " << start;
                EXPECT_EQ(r.tell(), start + width);
            }
        }
    }
}

TEST(BitReader, ValuesAreTakenLeastSignificantBitFirst) {
    const std::vector<std::uint8_t> data = {0x07, 0x00, 0x00, 0x00, 0x68, 0xFF, 0x80};
    BitReader r(data);
    EXPECT_EQ(r.read_as<std::uint32_t>(), 7u);
    EXPECT_EQ(r.read(3), 0u);    // 0x68 = 0b01101000
    EXPECT_EQ(r.read(5), 0x0Du); // its upper five bits
    EXPECT_EQ(r.read_as<std::int8_t>(), -1);
    EXPECT_EQ(r.read_signed(7), 0);
    EXPECT_EQ(r.read_signed(1), -1);
    EXPECT_EQ(r.bits_left(), 0u);
}

TEST(BitReader, FloatsAreIeeeBitPatterns) {
    const std::vector<std::uint8_t> data = {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
    BitReader r(data);
    EXPECT_EQ(r.read_as<float>(), 1.0f);
    EXPECT_EQ(r.read_as<double>(), -1.0);
}

TEST(BitReader, BytesMatchBitByBitReadingOnAndOffByteBoundaries) {
    const auto data = random_bytes(40);
    for (std::uint64_t start = 0; start < 24; ++start) {
        for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 17u, 30u}) {
            BitReader r(data, 48);
            r.seek(start);
            std::vector<std::uint8_t> out(count, 0xAA);
            ASSERT_TRUE(r.read_bytes(out.data(), count));
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(out[i], reference(data, start + 8 * i, 8)) << start << " " << i;
            EXPECT_EQ(r.tell(), start + 8 * count);
        }
    }
}

TEST(BitReader, ShortReadsFailWithoutMoving) {
    const std::vector<std::uint8_t> data = {1, 2, 3};
    BitReader r(data);
    ASSERT_TRUE(r.read(3));
    EXPECT_FALSE(r.read(22));
    std::uint8_t out[3];
    EXPECT_FALSE(r.read_bytes(out, 3));
    EXPECT_FALSE(r.skip(22));
    EXPECT_FALSE(r.seek(25));
    EXPECT_EQ(r.tell(), 3u);
    EXPECT_TRUE(r.read(21));
    EXPECT_FALSE(r.read(1));
    EXPECT_TRUE(r.seek(24));
}

TEST(BitReader, AlignMovesToTheNextByteBoundaryOnlyWhenOffOne) {
    const std::vector<std::uint8_t> data(4);
    BitReader r(data);
    r.align();
    EXPECT_EQ(r.tell(), 0u);
    r.skip(1);
    r.align();
    EXPECT_EQ(r.tell(), 8u);
    r.skip(15);
    r.align();
    EXPECT_EQ(r.tell(), 24u);
}

TEST(BitReader, PositionsPastFourGibibitsDoNotWrap) {
    // Three gibibytes declared, eight bytes held: positions beyond 2^32 bits must stay exact.
    const std::vector<std::uint8_t> data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint64_t size = std::uint64_t{3} << 30;
    BitReader r(data, size);
    EXPECT_EQ(r.bits_left(), size * 8);
    ASSERT_TRUE(r.skip((std::uint64_t{1} << 32) + 5));
    EXPECT_EQ(r.tell(), (std::uint64_t{1} << 32) + 5);
    EXPECT_EQ(r.read(64), 0u);
    ASSERT_TRUE(r.seek(size * 8 - 16));
    EXPECT_EQ(r.read(16), 0u);
    EXPECT_FALSE(r.read(1));
    ASSERT_TRUE(r.seek(60));
    EXPECT_EQ(r.read(8), 0x0Fu); // four held bits, then the zero part
}

} // namespace
