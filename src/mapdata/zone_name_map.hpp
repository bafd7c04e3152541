#pragma once

#include "core/seeded_hash.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace qz {

// Zone keys (orv_hash of a name) to names, for the length of one read. The keys come from the
// file, hence the seeded hash.
class ZoneNameMap {
  public:
    explicit ZoneNameMap(std::size_t expected) { map_.reserve(expected); }

    // Files the name under its hash, replacing what that key held.
    void put(std::string_view name) { map_.insert_or_assign(key_of(name), name); }
    // Files the name only when its hash has no entry yet.
    void add_if_absent(std::string_view name) { map_.try_emplace(key_of(name), name); }

    std::optional<std::string_view> find(std::uint32_t key) const {
        auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

  private:
    static std::uint32_t key_of(std::string_view name) noexcept;

    std::unordered_map<std::uint32_t, std::string_view, SeededHash> map_;
};

} // namespace qz
