/*
 * Parses a binary points-of-interest file into a `PoiFile`, section by section in a fixed order:
 * zone names, goals, interactive goals, teleporters, goal adjectives and zone mobs. Each section
 * or list starts with a u32 count, checked against the bytes left times a least record size, so a
 * bad count fails before anything is sized from it. Zone names go into a `ZoneNameMap` under their
 * hash and teleporter destinations are added to it. That map then resolves the zone keys of
 * interactive goals, teleporter groups and zone mobs. One `StopPoll` is asked throughout, and when
 * it says stop the parse ends with a stopped error.
 */
#include "core/file.hpp"
#include "core/stop.hpp"
#include "core/utf8.hpp"
#include "mapdata/byte_cursor.hpp"
#include "mapdata/poi_file.hpp"
#include "mapdata/zone_name_map.hpp"

namespace qz {

namespace {

// The least each record can take: a count that cannot fit at this size fails at once.
constexpr std::size_t string_min = 4;
// 33 = goal_id 8 + flag 1 + zone_id 2 + template_id 8 + location 12 + two flags 2, the exact bytes
// `read_goals` takes per goal, so its count check covers every `take` in the loop.
constexpr std::size_t goal_record = 33;
constexpr std::size_t keyed_list_min = 8; // zone_key or id part and a count, or a zone mob
constexpr std::size_t adjectives_min = 12;
// The 4-byte length of the destination string plus a 12-byte vector of three floats.
constexpr std::size_t teleporter_min = string_min + 12;

// A section or list count, checked against what the rest of the data can hold.
Result<std::uint32_t> read_count(ByteCursor& in, std::size_t record_min) {
    const auto count = in.read<std::uint32_t>();
    // Fails as eof both when the count itself is missing and when count × `record_min` exceeds
    // what is left; e.g. 1000 goals of 33 bytes need 33000 bytes remaining.
    if (!count || !in.can_hold(*count, record_min)) return IoError::eof();
    return *count;
}

Result<std::string> read_poi_string(ByteCursor& in) {
    const auto length = in.read<std::uint32_t>();
    // The length is checked against the bytes left before any are taken; a length of 0 gives an
    // empty string.
    if (!length || !in.has(*length)) return IoError::eof();
    const std::string_view bytes = in.take_bytes(*length);
    // Bytes that are not valid UTF-8 fail as invalid data carrying the checker's text.
    if (auto bad = check_utf8(bytes)) return IoError::invalid_data(bad->text());
    return std::string(bytes);
}

// Every zone name under its hash, in order: of two names with one hash the later stays.
Status extend_name_map(ZoneNameMap& map, const std::vector<std::string>& names, StopPoll& poll) {
    for (const std::string& name : names) {
        if (poll.stop()) return IoError::stopped();
        map.put(name);
    }
    return {};
}

// Takes x, y, z as three 4-byte floats without checking room; callers must have made sure 12 bytes
// remain.
Vector3D take_vector(ByteCursor& in) {
    Vector3D v;
    v.x = in.take<float>();
    v.y = in.take<float>();
    v.z = in.take<float>();
    return v;
}

Status read_zone_names(ByteCursor& in, PoiFile& poi, StopPoll& poll) {
    auto count = read_count(in, string_min);
    if (!count) return std::move(count).error();
    // The reserve is bounded, since the count passed the check at 4 bytes per name.
    poi.zone_names.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (poll.stop()) return IoError::stopped();
        auto name = read_poi_string(in);
        if (!name) return std::move(name).error();
        poi.zone_names.push_back(std::move(name).value());
    }
    return {};
}

Status read_goals(ByteCursor& in, PoiFile& poi, StopPoll& poll) {
    auto count = read_count(in, goal_record);
    if (!count) return std::move(count).error();
    // On a stop midway the error is returned, so a partly filled list never leaves the parser.
    poi.goals.resize(*count);
    for (Goal& g : poi.goals) {
        if (poll.stop()) return IoError::stopped();
        g.goal_id = in.take<std::uint64_t>();
        g.no_quest_helper = in.take<std::uint8_t>() != 0;
        g.zone_id = in.take<std::uint16_t>();
        g.template_id = in.take<std::uint64_t>();
        g.location = take_vector(in);
        g.interactable = in.take<std::uint8_t>() != 0;
        g.collectable = in.take<std::uint8_t>() != 0;
    }
    return {};
}

// The field that starts a record, then the count of its list of items of at least
// `item_min` bytes.
template <class T> Result<std::uint32_t> read_head(ByteCursor& in, T& head, std::size_t item_min) {
    // `head` is written only when its value could be read.
    const auto value = in.read<T>();
    if (!value) return IoError::eof();
    head = *value;
    return read_count(in, item_min);
}

Status read_interactive_goals(ByteCursor& in, PoiFile& poi, StopPoll& poll) {
    auto count = read_count(in, keyed_list_min);
    if (!count) return std::move(count).error();
    poi.interactive_goals.resize(*count);
    for (InteractiveGoal& goal : poi.interactive_goals) {
        // Each template id is 8 bytes and the count is checked at that size, so the unchecked
        // takes below stay within the data.
        auto ids = read_head(in, goal.zone_key, 8);
        if (!ids) return std::move(ids).error();
        // The record and each of its ids count as work, so one poll per record still weighs a long
        // list.
        if (poll.stop(1 + *ids)) return IoError::stopped();
        goal.template_ids.resize(*ids);
        for (std::uint64_t& id : goal.template_ids)
            id = in.take<std::uint64_t>();
    }
    return {};
}

Status read_teleporters(ByteCursor& in, PoiFile& poi, StopPoll& poll) {
    auto count = read_count(in, keyed_list_min);
    if (!count) return std::move(count).error();
    poi.teleporters.resize(*count);
    for (ZoneTeleporters& group : poi.teleporters) {
        auto size = read_head(in, group.zone_key, teleporter_min);
        if (!size) return std::move(size).error();
        if (poll.stop()) return IoError::stopped();
        group.teleporters.reserve(*size);
        for (std::uint32_t i = 0; i < *size; ++i) {
            if (poll.stop()) return IoError::stopped();
            auto destination = read_poi_string(in);
            if (!destination) return std::move(destination).error();
            // The count check covered only the least size of each teleporter, and destination
            // strings vary in length, so the 12 vector bytes are checked again here.
            if (!in.has(12)) return IoError::eof();
            group.teleporters.push_back({std::move(destination).value(), take_vector(in)});
        }
    }
    return {};
}

Status read_goal_adjectives(ByteCursor& in, PoiFile& poi, StopPoll& poll) {
    auto count = read_count(in, adjectives_min);
    if (!count) return std::move(count).error();
    poi.goal_adjectives.resize(*count);
    for (GoalAdjectives& record : poi.goal_adjectives) {
        auto size = read_head(in, record.goal_id, 4);
        if (!size) return std::move(size).error();
        // As for template ids, one poll weighs the record plus its `size` adjectives.
        if (poll.stop(1 + *size)) return IoError::stopped();
        record.adjectives.resize(*size);
        for (std::uint32_t& adjective : record.adjectives)
            adjective = in.take<std::uint32_t>();
    }
    return {};
}

Status read_zone_mobs(ByteCursor& in, PoiFile& poi, const ZoneNameMap& names, StopPoll& poll) {
    auto count = read_count(in, keyed_list_min);
    if (!count) return std::move(count).error();
    poi.zone_mobs.resize(*count);
    for (ZoneMob& mob : poi.zone_mobs) {
        if (poll.stop()) return IoError::stopped();
        const auto key = in.read<std::uint32_t>();
        if (!key) return IoError::eof();
        mob.zone_key = *key;
        // Left empty when the key names no known zone or destination.
        mob.zone_object = names.find(*key);
        auto nif = read_poi_string(in);
        if (!nif) return std::move(nif).error();
        mob.mob_nif = std::move(nif).value();
    }
    return {};
}

} // namespace

Result<PoiFile> parse_poi_data(std::span<const std::uint8_t> data) {
    ByteCursor in(data.data(), data.size());
    StopPoll poll;
    PoiFile poi;
    // Zone names come first because the map below is built from them.
    if (Status s = read_zone_names(in, poi, poll); !s) return std::move(s).error();
    // The names stay where they are from here on: the map and the zone objects view them.
    ZoneNameMap names(poi.zone_names.size());
    if (Status s = extend_name_map(names, poi.zone_names, poll); !s) return std::move(s).error();
    if (Status s = read_goals(in, poi, poll); !s) return std::move(s).error();
    if (Status s = read_interactive_goals(in, poi, poll); !s) return std::move(s).error();
    if (Status s = read_teleporters(in, poi, poll); !s) return std::move(s).error();
    // Zone names take precedence over destinations; among destinations the first one stays.
    for (const ZoneTeleporters& group : poi.teleporters) {
        // Weighted by the group's size, since the inner loop asks no poll.
        if (poll.stop(1 + group.teleporters.size())) return IoError::stopped();
        for (const Teleporter& t : group.teleporters)
            names.add_if_absent(t.destination);
    }
    // Resolved only after the destinations were added, so a key may resolve to a destination name.
    for (InteractiveGoal& goal : poi.interactive_goals) {
        if (poll.stop()) return IoError::stopped();
        goal.zone_object = names.find(goal.zone_key);
    }
    for (ZoneTeleporters& group : poi.teleporters) {
        if (poll.stop()) return IoError::stopped();
        group.zone_object = names.find(group.zone_key);
    }
    // Zone mobs resolve their keys as they are read, against the map with destinations already in
    // it.
    if (Status s = read_goal_adjectives(in, poi, poll); !s) return std::move(s).error();
    if (Status s = read_zone_mobs(in, poi, names, poll); !s) return std::move(s).error();
    return poi;
}

Result<PoiFile> read_poi_file(const std::string& path) {
    // The read writes every byte kept, so the memory is not cleared ahead of it.
    FileBytes file;
    // A failed read returns its own error unchanged.
    if (Status read = read_whole_file(path, file); !read) return std::move(read).error();
    return parse_poi_data({file.data(), file.size()});
}

} // namespace qz
