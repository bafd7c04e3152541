#include "objects/field_traits.hpp"

#include <gtest/gtest.h>

namespace qz {
namespace {

// The least bits per item bound how many items a count may ask of the data left: too many
// and a list is refused, too few and a small file asks for billions of items.
TEST(FieldTraits, LeastItemBitsFollowTheReadFlags) {
    constexpr std::uint32_t plain = 0, compact = read_flags::compact_lengths,
                            names = read_flags::enums_as_names;
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Bool), plain), 1u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::I16), plain), 16u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Gid), plain), 64u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Vector3D), plain), 96u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::UUniqueID), plain), 128u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Matrix3x3), plain), 288u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Color), plain), 32u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::String), plain), 16u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::WString), compact), 8u);
    EXPECT_EQ(least_item_bits(FieldType::enumeration(1), plain), 32u);
    EXPECT_EQ(least_item_bits(FieldType::enumeration(1), names), 16u);
    EXPECT_EQ(least_item_bits(FieldType::bit_flags(0), names | compact), 8u);
    EXPECT_EQ(least_item_bits(FieldType::class_ref(1), plain), 32u);
    EXPECT_EQ(least_item_bits(FieldType::bit_int(24), plain), 24u);
    EXPECT_EQ(least_item_bits(FieldType::bit_int(0), plain), 0u);
    EXPECT_EQ(least_item_bits(FieldType::of(FieldTag::Unknown), plain), 0u);
    EXPECT_EQ(least_item_bits(FieldType::serialize_map(1, 2), plain), 0u);
}

TEST(FieldTraits, RowsAgreeWithTheDefaultKinds) {
    for (std::uint8_t t = 0; t < field_tag_count; ++t) {
        const auto tag = static_cast<FieldTag>(t);
        const auto from_row = visit_field_tag(tag, [](auto row) { return row.default_kind; });
        EXPECT_EQ(from_row, default_kind_of(tag)) << field_tag_name(tag);
    }
}

} // namespace
} // namespace qz
