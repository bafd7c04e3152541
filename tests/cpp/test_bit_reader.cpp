#include "core/bit_reader.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using qz::BitReader;

// Hands the data over a few bytes at a time, keeping two bytes behind what is asked for, in a
// buffer it overwrites each time so that a reader looking at an old window reads garbage.
class Windows final : public BitReader::Source {
  public:
    static constexpr std::size_t capacity = 12;

    explicit Windows(const std::vector<std::uint8_t>& data) : data_(data) {}

    Window reach(std::uint64_t first, std::uint64_t count) override {
        EXPECT_GE(count, 1u);
        if (first < origin_) ++went_back;
        origin_ = first >= 2 ? first - 2 : 0;
        std::fill(buffer_, buffer_ + capacity, std::uint8_t{0xA5});
        const std::size_t from = std::min<std::size_t>(origin_, data_.size());
        const std::size_t held = std::min(capacity, data_.size() - from);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(from), held, buffer_);
        return {buffer_, origin_, held};
    }

    int went_back = 0;

  private:
    const std::vector<std::uint8_t>& data_;
    std::uint8_t buffer_[capacity];
    std::uint64_t origin_ = 0;
};

// Runs `test` on a reader of `size` bytes holding `data` whole, then on one that gets the
// same bytes from a source a window at a time.
template <class Test>
void both_ways(const std::vector<std::uint8_t>& data, std::uint64_t size, Test&& test) {
    BitReader held(data, size);
    test(held);
    Windows windows(data);
    BitReader windowed(windows, size, data.size());
    test(windowed);
}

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
                both_ways(data, size, [&](BitReader& r) {
                    ASSERT_TRUE(r.seek(start));
                    auto v = r.read(width);
                    ASSERT_TRUE(v) << width << " at " << start;
                    EXPECT_EQ(*v, reference(data, start, width)) << width << " at " << start;
                    EXPECT_EQ(r.tell(), start + width);
                });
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
            both_ways(data, 48, [&](BitReader& r) {
                r.seek(start);
                std::vector<std::uint8_t> out(count, 0xAA);
                ASSERT_TRUE(r.read_bytes(out.data(), count));
                for (std::size_t i = 0; i < count; ++i)
                    EXPECT_EQ(out[i], reference(data, start + 8 * i, 8)) << start << " " << i;
                EXPECT_EQ(r.tell(), start + 8 * count);
            });
        }
    }
}

TEST(BitReader, WindowsFollowAReaderForwardsAndBackwards) {
    // Reads one after another cross every window's end at every bit offset, including the
    // ninth byte of a wide value.
    const auto data = random_bytes(40);
    for (unsigned width = 1; width <= 64; ++width) {
        Windows windows(data);
        BitReader r(windows, 44, data.size());
        for (std::uint64_t at = 0; at + width <= 44 * 8; at += width) {
            auto v = r.read(width);
            ASSERT_TRUE(v) << width << " at " << at;
            ASSERT_EQ(*v, reference(data, at, width)) << width << " at " << at;
        }
        EXPECT_EQ(windows.went_back, 0);
        // Back before the window, and the source is asked again from there.
        ASSERT_TRUE(r.seek(13));
        EXPECT_EQ(r.tell(), 13u);
        EXPECT_EQ(r.read(width), reference(data, 13, width));
        EXPECT_EQ(windows.went_back, 1);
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
