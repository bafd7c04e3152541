// Keys a file can choose: the tables they go into must not let them share one bucket.
#include "core/seeded_hash.hpp"

#include "json/value.hpp"
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The unseeded string hash of the GNU C++ library mixes 8-byte blocks with steps that can all
// be undone, so for any first block a second block takes the hash to any value chosen: these
// 16-byte keys all share one hash, and so one bucket of any table that uses it.
constexpr std::uint64_t mul = 0xc6a4a7935bd1e995ull;

constexpr std::uint64_t inverse(std::uint64_t a) {
    std::uint64_t x = a; // Newton's iteration for the inverse modulo 2^64 of an odd number
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}
constexpr std::uint64_t shift_mix(std::uint64_t v) {
    return v ^ (v >> 47); // its own inverse
}
constexpr std::uint64_t block_mix(std::uint64_t k) {
    return shift_mix(k * mul) * mul;
}
constexpr std::uint64_t unmix_block(std::uint64_t d) {
    return shift_mix(d * inverse(mul)) * inverse(mul);
}

std::vector<std::string> colliding_keys(std::size_t n) {
    const std::uint64_t start = 0xc70f6907ull ^ (16 * mul), target = 0x0123456789abcdefull;
    std::vector<std::string> keys;
    for (std::uint64_t first = 0; first < n; ++first) {
        const std::uint64_t after_first = (start ^ block_mix(first)) * mul;
        const std::uint64_t second = unmix_block((target * inverse(mul)) ^ after_first);
        std::string key(16, '\0');
        std::memcpy(key.data(), &first, 8);
        std::memcpy(key.data() + 8, &second, 8);
        keys.push_back(std::move(key));
    }
    return keys;
}

TEST(SeededHash, KeysLinedUpForTheUnseededHashAreSpread) {
    const std::vector<std::string> keys = colliding_keys(5000);
    std::set<std::size_t> unseeded, seeded;
    for (const std::string& key : keys) {
        unseeded.insert(std::hash<std::string_view>{}(key));
        seeded.insert(qz::SeededHash{}(key));
    }
    if (unseeded.size() != 1) GTEST_SKIP() << "the keys are made for another library's hash";
    EXPECT_EQ(seeded.size(), keys.size());

    // An object whose keys are all of them keeps them in order and finds each one.
    qz::json::Object object;
    for (std::size_t i = 0; i < keys.size(); ++i)
        object.insert(keys[i], std::uint64_t{i});
    ASSERT_EQ(object.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); i += 97) {
        const qz::json::Value* found = object.find(keys[i]);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found->get<std::uint64_t>(), i);
        EXPECT_EQ(object.members()[i].key, keys[i]);
    }
}

TEST(SeededHash, EveryByteAndTheLengthCount) {
    // Texts that differ in one byte, at any position of any length, or only in their length
    // (trailing NULs), hash apart.
    std::set<std::size_t> seen;
    std::size_t made = 0;
    for (std::size_t length = 0; length <= 24; ++length) {
        const std::string base(length, '\0');
        seen.insert(qz::SeededHash{}(base));
        ++made;
        for (std::size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] = 'x';
            seen.insert(qz::SeededHash{}(changed));
            ++made;
        }
    }
    EXPECT_EQ(seen.size(), made);
}

} // namespace
