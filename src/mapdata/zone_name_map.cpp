#include "mapdata/zone_name_map.hpp"

#include "core/hash.hpp"

#include <random>

namespace qz {

namespace {

std::uint64_t fresh_seed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

} // namespace

ZoneNameMap::ZoneNameMap(std::size_t expected) : map_(0, SeededHash{fresh_seed()}) {
    map_.reserve(expected);
}

std::size_t ZoneNameMap::SeededHash::operator()(std::uint32_t key) const noexcept {
    // splitmix64's finaliser over the seeded key.
    std::uint64_t z = key ^ seed;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
}

std::uint32_t ZoneNameMap::key_of(std::string_view name) noexcept {
    return orv_hash(name);
}

} // namespace qz
