// The JSON writer's two layouts and the value tree, which no Python entry reaches yet.
#include "json/value.hpp"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

void expect(const std::string& got, const std::string& want, const char* what) {
    EXPECT_EQ(got, want) << what;
}

using namespace qz::json;

std::string key_of(int i) {
    std::string key = "k";
    key += std::to_string(i);
    return key;
}

Value sample() {
    Object inner;
    inner.insert("empty_array", Array{});
    inner.insert("empty_object", Object{});
    Array list;
    list.push_back(std::uint64_t{18446744073709551615ull});
    list.push_back(std::int64_t{-5});
    list.push_back(F32{0.1f});
    list.push_back(0.1);
    list.push_back(F32{NAN});
    list.push_back(1e16);
    list.push_back(nullptr);
    list.push_back(true);
    Object root;
    root.insert("text", "q\"\\\x01\n\xC3\xA9");
    root.insert("list", std::move(list));
    root.insert("inner", std::move(inner));
    return root;
}

TEST(JsonWriter, Layouts) {
    expect(to_text(sample(), Layout::Compact).str(),
           R"({"text":"q\"\\\u0001\né","list":[18446744073709551615,-5,0.1,0.1,null,1e+16,)"
           R"(null,true],"inner":{"empty_array":[],"empty_object":{}}})",
           "compact layout");
    expect(to_text(sample(), Layout::Pretty).str(), R"({
  "text": "q\"\\\u0001\né",
  "list": [
    18446744073709551615,
    -5,
    0.1,
    0.1,
    null,
    1e+16,
    null,
    true
  ],
  "inner": {
    "empty_array": [],
    "empty_object": {}
  }
})",
           "pretty layout");
    expect(to_text(Object{}, Layout::Pretty).str(), "{}", "empty object");
    // The f32 and double rules part ways for the same value.
    expect(to_text(Array{F32{1e13f}, 1e13, F32{0.00001f}, 0.00001}, Layout::Compact).str(),
           "[1e+13,10000000000000.0,0.00001,0.00001]", "number rules");
}

TEST(JsonWriter, InsertionOrderAndReplacement) {
    // Enough members for the index, with keys short enough to live inside their strings, so
    // that growing the member list moves the key bytes the index looks at.
    Object o;
    const int n = 200;
    for (int i = 0; i < n; ++i)
        o.insert(key_of(i), std::uint64_t(i));
    for (int i = 0; i < n; i += 3)
        o.insert(key_of(i), std::int64_t(-i));
    bool ok = o.size() == std::size_t(n);
    for (int i = 0; i < n && ok; ++i) {
        const Member& m = o.members()[i];
        const Value* found = o.find(key_of(i));
        ok = m.key == key_of(i) && found == &m.value &&
             (i % 3 == 0 ? m.value.get<std::int64_t>() != nullptr
                         : m.value.get<std::uint64_t>() != nullptr);
    }
    EXPECT_TRUE(ok) << "insertion order or replacement broken";
    Object small;
    small.insert("__class__", "A");
    small.insert("x", std::uint64_t{1});
    small.insert("__class__", "B");
    expect(to_text(std::move(small), Layout::Compact).str(), R"({"__class__":"B","x":1})",
           "replacement keeps the first position");
}

} // namespace
