#pragma once

#include "core/result.hpp"
#include "core/value_structs.hpp"

#include "json/writer.hpp"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class TextSink;

// A zone name resolved through the zone-name map, or none. It views a name that the same
// payload holds (a zone name or a teleporter destination), so a name shared by many records
// is stored once however often a file refers to it.
using ZoneObject = std::optional<std::string_view>;

struct Goal {
    std::uint64_t goal_id = 0;
    std::uint64_t template_id = 0;
    Vector3D location;
    std::uint16_t zone_id = 0;
    bool no_quest_helper = false;
    bool interactable = false;
    bool collectable = false;
};

struct InteractiveGoal {
    std::uint32_t zone_key = 0;
    ZoneObject zone_object;
    std::vector<std::uint64_t> template_ids;
};

struct Teleporter {
    std::string destination;
    Vector3D position;
};

struct ZoneTeleporters {
    std::uint32_t zone_key = 0;
    ZoneObject zone_object;
    std::vector<Teleporter> teleporters;
};

struct GoalAdjectives {
    std::uint64_t goal_id = 0;
    std::vector<std::uint32_t> adjectives;
};

struct ZoneMob {
    std::uint32_t zone_key = 0;
    ZoneObject zone_object;
    std::string mob_nif;
};

// The contents of a points-of-interest file. Its zone objects view its own names, so it can
// be moved but not copied.
struct PoiFile {
    std::vector<std::string> zone_names;
    std::vector<Goal> goals;
    std::vector<InteractiveGoal> interactive_goals;
    std::vector<ZoneTeleporters> teleporters;
    std::vector<GoalAdjectives> goal_adjectives;
    std::vector<ZoneMob> zone_mobs;

    PoiFile() = default;
    PoiFile(PoiFile&&) noexcept = default;
    PoiFile& operator=(PoiFile&&) noexcept = default;
    PoiFile(const PoiFile&) = delete;
    PoiFile& operator=(const PoiFile&) = delete;
};

Result<PoiFile> read_poi_file(const std::string& path);
Result<PoiFile> parse_poi_data(std::span<const std::uint8_t> data);

// Pretty-printed JSON text of all six lists, written into `buffer`; none when the call must end
// first. With a sink, the text goes to it in pieces as it is written, and what is returned is
// the rest.
std::optional<std::string_view> poi_to_json(const PoiFile& poi, json::Buffer& buffer,
                                            TextSink* sink = nullptr);

} // namespace qz
