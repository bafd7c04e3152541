/*
 * Gives `ZoneNameMap` its key: the `orv_hash` of a zone name.
 */
#include "mapdata/zone_name_map.hpp"

#include "core/hash.hpp"

namespace qz {

std::uint32_t ZoneNameMap::key_of(std::string_view name) noexcept {
    return orv_hash(name);
}

} // namespace qz
