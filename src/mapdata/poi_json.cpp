#include "mapdata/poi_file.hpp"
#include "mapdata/record_text.hpp"

#include "json/writer.hpp"
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

namespace {

using json::Key;
using json::Writer;

// Members of the outermost object (1), of the records in its arrays (3), and of the teleporters
// in a group's array (5).
constexpr Key zone_names_key{"zone_names", 1}, goals_key{"goals", 1},
    interactive_goals_key{"interactive_goals", 1}, teleporters_key{"teleporters", 1},
    goal_adjectives_key{"goal_adjectives", 1}, zone_mobs_key{"zone_mobs", 1};
constexpr Key goal_id_key{"goal_id", 3}, no_quest_helper_key{"no_quest_helper", 3},
    zone_id_key{"zone_id", 3}, zone_name_key{"zone_name", 3}, template_id_key{"template_id", 3},
    location_key{"location", 3}, interactable_key{"interactable", 3},
    collectable_key{"collectable", 3};
constexpr Key zone_key_key{"zone_key", 3}, zone_object_key{"zone_object", 3},
    template_ids_key{"template_ids", 3}, group_teleporters_key{"teleporters", 3},
    adjectives_key{"adjectives", 3}, mob_nif_key{"mob_nif", 3};
constexpr Key destination_key{"destination", 5}, position_key{"position", 5};

void write_vector(Writer& out, const Vector3D& v) {
    out.begin_array();
    out.f32(v.x);
    out.f32(v.y);
    out.f32(v.z);
    out.end_array();
}

void write_zone_object(Writer& out, const ZoneObject& zone_object) {
    out.key(zone_object_key);
    if (zone_object)
        out.string(*zone_object);
    else
        out.null();
}

// The JSON string of each zone name, made once: every goal names a zone, and many goals
// share each one.
class QuotedZoneNames {
  public:
    QuotedZoneNames(const PoiFile& poi, TextStop& stop) : text_(json::Layout::Compact) {
        ends_.reserve(poi.zone_names.size());
        text_.begin_array();
        std::size_t start = 1;
        for (const std::string& name : poi.zone_names) {
            if (stop.stop(1 + name.size() / TextStop::bytes_per_unit)) return;
            text_.string(name);
            ends_.push_back(text_.view().size());
            longest_ = std::max(longest_, ends_.back() - start);
            start = ends_.back() + 1;
        }
    }

    // The string of the goal's zone name, an empty one past the end of the list.
    std::string_view of(const Goal& goal) const noexcept {
        if (goal.zone_id >= ends_.size()) return "\"\"";
        // Each string follows the bracket or the comma before it.
        const std::size_t start = goal.zone_id == 0 ? 1 : ends_[goal.zone_id - 1] + 1;
        return text_.view().substr(start, ends_[goal.zone_id] - start);
    }
    // The size of the longest string `of` gives.
    std::size_t longest() const noexcept { return longest_; }

  private:
    Writer text_;
    std::vector<std::size_t> ends_;
    std::size_t longest_ = 2;
};

// A goal is numbers, bools and its zone's string between texts known ahead: written whole as
// such, an element of the goals array. `most_goal` bounds it but for the zone's string.
constexpr std::size_t location_depth = 4;
constexpr std::string_view goal_end = line_start(location_depth - 2, false);
constexpr std::string_view first_coordinate = line_start(location_depth, false);
constexpr std::string_view next_coordinate = line_start(location_depth, true);
constexpr std::string_view location_end = line_start(location_depth - 1, false);
// The first member has no comma before it.
constexpr std::string_view first_goal_member = goal_id_key.rendered().substr(1);
static_assert(!first_goal_member.empty());
constexpr std::size_t most_goal =
    1 + first_goal_member.size() + TextCursor::most_u64 + no_quest_helper_key.rendered().size() +
    TextCursor::most_boolean + zone_id_key.rendered().size() + TextCursor::most_u64 +
    zone_name_key.rendered().size() + template_id_key.rendered().size() + TextCursor::most_u64 +
    location_key.rendered().size() + 1 + first_coordinate.size() + 2 * next_coordinate.size() +
    3 * TextCursor::most_f32 + location_end.size() + 1 + interactable_key.rendered().size() +
    collectable_key.rendered().size() + 2 * TextCursor::most_boolean + goal_end.size() + 1;

char* render_goal(char* at, const QuotedZoneNames& zone_names, const Goal& item) {
    // Copied first: every byte stored might otherwise change the goal, for all the compiler
    // knows, and have it read again.
    const Goal goal = item;
    const std::string_view zone_name = zone_names.of(goal);
    TextCursor text(at);
    text.text("{");
    text.text(first_goal_member);
    text.u64(goal.goal_id);
    text.key(no_quest_helper_key);
    text.boolean(goal.no_quest_helper);
    text.key(zone_id_key);
    text.u64(goal.zone_id);
    text.key(zone_name_key);
    text.text(zone_name);
    text.key(template_id_key);
    text.u64(goal.template_id);
    text.key(location_key);
    text.text("[");
    text.text(first_coordinate);
    text.f32(goal.location.x);
    text.text(next_coordinate);
    text.f32(goal.location.y);
    text.text(next_coordinate);
    text.f32(goal.location.z);
    text.text(location_end);
    text.text("]");
    text.key(interactable_key);
    text.boolean(goal.interactable);
    text.key(collectable_key);
    text.boolean(goal.collectable);
    text.text(goal_end);
    text.text("}");
    return text.end();
}

// Writes a key and an array of the items of `list`, each by `write(out, stop, item)`; ends at
// the item before which `stop` tells the text to end.
template <class List, class Write>
void write_list(Writer& out, TextStop& stop, const Key& key, const List& list, Write write) {
    out.key(key);
    out.begin_array();
    for (const auto& item : list) {
        if (stop.stop(out, 1)) return;
        write(out, stop, item);
    }
    out.end_array();
}

void write_number(Writer& out, TextStop&, std::uint64_t v) {
    out.u64(v);
}

void write_interactive_goal_json(Writer& out, TextStop& stop, const InteractiveGoal& goal) {
    out.begin_object();
    out.key(zone_key_key);
    out.u64(goal.zone_key);
    write_zone_object(out, goal.zone_object);
    write_list(out, stop, template_ids_key, goal.template_ids, write_number);
    out.end_object();
}

void write_teleporter_json(Writer& out, TextStop&, const Teleporter& teleporter) {
    out.begin_object();
    out.key(destination_key);
    out.string(teleporter.destination);
    out.key(position_key);
    write_vector(out, teleporter.position);
    out.end_object();
}

void write_zone_teleporters_json(Writer& out, TextStop& stop, const ZoneTeleporters& group) {
    out.begin_object();
    out.key(zone_key_key);
    out.u64(group.zone_key);
    write_zone_object(out, group.zone_object);
    write_list(out, stop, group_teleporters_key, group.teleporters, write_teleporter_json);
    out.end_object();
}

void write_goal_adjectives_json(Writer& out, TextStop& stop, const GoalAdjectives& record) {
    out.begin_object();
    out.key(goal_id_key);
    out.u64(record.goal_id);
    write_list(out, stop, adjectives_key, record.adjectives, write_number);
    out.end_object();
}

void write_zone_mob_json(Writer& out, TextStop&, const ZoneMob& mob) {
    out.begin_object();
    out.key(zone_key_key);
    out.u64(mob.zone_key);
    write_zone_object(out, mob.zone_object);
    out.key(mob_nif_key);
    out.string(mob.mob_nif);
    out.end_object();
}

} // namespace

std::optional<std::string_view> poi_to_json(const PoiFile& poi, json::Buffer& buffer,
                                            TextSink* sink) {
    TextStop stop(sink);
    const QuotedZoneNames zone_names(poi, stop);
    // A goal takes some 300 bytes in the pretty layout, the other records less.
    Writer out(json::Layout::Pretty, buffer,
               room_for_text(sink, 256 + poi.goals.size() * 400 +
                                       (poi.zone_names.size() + poi.zone_mobs.size()) * 96));
    out.begin_object();
    write_list(out, stop, zone_names_key, poi.zone_names,
               [](Writer& out, TextStop&, const std::string& n) { out.string(n); });
    out.key(goals_key);
    out.begin_array();
    write_fixed_elements(
        out, stop, poi.goals, most_goal + zone_names.longest(),
        [&](char* at, const Goal& goal) { return render_goal(at, zone_names, goal); });
    out.end_array();
    write_list(out, stop, interactive_goals_key, poi.interactive_goals,
               write_interactive_goal_json);
    write_list(out, stop, teleporters_key, poi.teleporters, write_zone_teleporters_json);
    write_list(out, stop, goal_adjectives_key, poi.goal_adjectives, write_goal_adjectives_json);
    write_list(out, stop, zone_mobs_key, poi.zone_mobs, write_zone_mob_json);
    if (stop.stopped()) return std::nullopt;
    out.end_object();
    return out.view();
}

} // namespace qz
