// The object decoder through its plain tree builder, as the fuzz harnesses drive it, for what
// the Python objects cannot show.

#include "classes/cdb_reader.hpp"
#include "core/stop.hpp"
#include "objects/object_file.hpp"
#include "objects/object_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qz {
namespace {

constexpr std::uint32_t class_id = 7, field_id = 9;

struct Bytes {
    std::vector<std::uint8_t> data;

    Bytes& u8(std::uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& text(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

// One class of one U8 field, without names.
std::shared_ptr<ClassDefs> one_field_defs() {
    Bytes db;
    db.text("qzcdb").u8(0).u32(0);                                  // mode, no strings
    db.u32(1).u32(class_id).u32(~0u).u32(0).u8(0).u8(1);            // one class of one field
    db.u32(field_id).u32(~0u).u32(0).u8(0).u8(1).u8(0).u8(0).u8(0); // U8, no default
    db.u32(0).u32(0);                                               // no enums, no bit flags
    auto defs = read_cdb(db.data);
    EXPECT_TRUE(defs.ok());
    return std::move(defs).value();
}

// An object of the class whose records are unknown fields of one byte each, with a record of
// the known field after the first of them.
Bytes object_of_unknown_fields(const std::vector<std::pair<std::uint32_t, char>>& fields) {
    Bytes records;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        records.u32(72).u32(fields[i].first).u8(static_cast<std::uint8_t>(fields[i].second));
        if (i == 0) records.u32(72).u32(field_id).u8(1);
    }
    Bytes object;
    object.u32(class_id).u32(static_cast<std::uint32_t>(32 + 8 * records.data.size()));
    object.data.insert(object.data.end(), records.data.begin(), records.data.end());
    return object;
}

std::vector<std::pair<std::uint32_t, std::string>> unknown_fields(const ReadResult& result) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    const auto* object = std::get_if<std::unique_ptr<DynamicObject>>(&result);
    if (object == nullptr) return out;
    for (const UnknownField& field : (*object)->unknown_fields)
        out.emplace_back(field.hash, std::string(field.data.begin(), field.data.end()));
    return out;
}

// Records of one hash one after another keep one entry, in the place of the first with the
// data of the last; the same hash again after another one starts an entry of its own.
TEST(ObjectReader, OnlyAdjacentUnknownFieldsOfOneHashShareAnEntry) {
    const auto defs = one_field_defs();
    const Bytes object = object_of_unknown_fields(
        {{30, 'a'}, {20, 'b'}, {30, 'c'}, {40, 'd'}, {40, 'e'}, {30, 'f'}});
    const auto result = decode_raw_object(*defs, object.data, 0);
    ASSERT_TRUE(result.ok()) << result.error().text();
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {30, "a"}, {20, "b"}, {30, "c"}, {40, "e"}, {30, "f"}};
    EXPECT_EQ(unknown_fields(*result), expected);
}

// A source that hands out the first half of its bytes and must stop when asked for more, as the
// window onto an inflated payload must when the call ends while it inflates.
class StoppingSource final : public BitReader::Source {
  public:
    explicit StoppingSource(const std::vector<std::uint8_t>& data) : data_(data) {}
    Window reach(std::uint64_t first, std::uint64_t) override {
        if (first >= data_.size() / 2) throw CallStopped();
        return {data_.data(), 0, data_.size() / 2};
    }

  private:
    const std::vector<std::uint8_t>& data_;
};

TEST(ObjectReader, ASourceThatMustStopEndsTheReadStopped) {
    const auto defs = one_field_defs();
    const Bytes object = object_of_unknown_fields({{30, 'a'}, {20, 'b'}, {30, 'c'}, {40, 'd'}});
    StoppingSource source(object.data);
    BitReader reader(source, object.data.size(), object.data.size());
    bool length_fixup = false;
    const auto result = read_object(*defs, reader, 0, length_fixup);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is_stopped());
}

} // namespace
} // namespace qz
