// Large tables live in memory mapped apart from the heap: every byte of it must be there,
// zeroed, and survive the moves of a growing list.
#include "classes/string_table.hpp"
#include "core/zeroed_memory.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ZeroedMemory, EveryRecordIsZeroAndWritableAtBothEnds) {
    // Sizes below, at and past the point where blocks are mapped, and not whole pages.
    for (const std::size_t count :
         {std::size_t{100}, std::size_t{1} << 18, (std::size_t{3} << 18) + 7}) {
        qz::ZeroedArray<std::uint64_t> array(count);
        ASSERT_EQ(array.size(), count);
        std::uint64_t sum = 0;
        for (const std::uint64_t v : array)
            sum |= v;
        EXPECT_EQ(sum, 0u) << count;
        array[0] = 1;
        array[count - 1] = 2;
        EXPECT_EQ(array[0] + array[count - 1], 3u);
    }
}

TEST(ZeroedMemory, AppendedValuesSurviveGrowth) {
    qz::AppendArray<std::uint32_t> numbers;
    qz::AppendArray<char> text;
    const std::string word = "abcdefghij";
    constexpr std::uint32_t count = 1'500'000; // grows from the heap into mapped blocks
    for (std::uint32_t i = 0; i < count; ++i) {
        numbers.push_back(i * 7);
        text.append(word.data(), i % word.size());
    }
    ASSERT_EQ(numbers.size(), count);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(numbers[i], i * 7);
        ASSERT_EQ(std::string(text.data() + at, i % word.size()), word.substr(0, i % word.size()));
        at += i % word.size();
    }
    EXPECT_EQ(text.size(), at);
}

TEST(ZeroedMemory, StringTableOfManyNamesKeepsEachAtItsPosition) {
    // Enough names that the index, the ends and the text each take mapped blocks.
    qz::StringTable table;
    constexpr std::uint32_t count = 400'000;
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(table.intern("m_name" + std::to_string(i)).index, i + 1);
    EXPECT_EQ(table.intern("m_name123").index, 124u);
    for (std::uint32_t i = 0; i < count; i += 997) {
        EXPECT_EQ(table.at(i), "m_name" + std::to_string(i));
        EXPECT_EQ(table.find("m_name" + std::to_string(i))->index, i + 1);
    }
    EXPECT_FALSE(table.find("m_name400000"));
}

} // namespace
