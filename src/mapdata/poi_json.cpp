#include "mapdata/poi_file.hpp"

#include "json/writer.hpp"

namespace qz {

namespace {

using json::Writer;

void write_vector(Writer& out, const Vector3D& v) {
    out.begin_array();
    out.f32(v.x);
    out.f32(v.y);
    out.f32(v.z);
    out.end_array();
}

void write_zone_object(Writer& out, const ZoneObject& zone_object) {
    out.key("zone_object");
    if (zone_object)
        out.string(*zone_object);
    else
        out.null();
}

void write_goal_json(Writer& out, const PoiFile& poi, const Goal& goal) {
    out.begin_object();
    out.key("goal_id");
    out.u64(goal.goal_id);
    out.key("no_quest_helper");
    out.boolean(goal.no_quest_helper);
    out.key("zone_id");
    out.u64(goal.zone_id);
    out.key("zone_name");
    out.string(poi.zone_name(goal));
    out.key("template_id");
    out.u64(goal.template_id);
    out.key("location");
    write_vector(out, goal.location);
    out.key("interactable");
    out.boolean(goal.interactable);
    out.key("collectable");
    out.boolean(goal.collectable);
    out.end_object();
}

void write_interactive_goal_json(Writer& out, const InteractiveGoal& goal) {
    out.begin_object();
    out.key("zone_key");
    out.u64(goal.zone_key);
    write_zone_object(out, goal.zone_object);
    out.key("template_ids");
    out.begin_array();
    for (std::uint64_t id : goal.template_ids)
        out.u64(id);
    out.end_array();
    out.end_object();
}

void write_teleporter_json(Writer& out, const Teleporter& teleporter) {
    out.begin_object();
    out.key("destination");
    out.string(teleporter.destination);
    out.key("position");
    write_vector(out, teleporter.position);
    out.end_object();
}

void write_zone_teleporters_json(Writer& out, const ZoneTeleporters& group) {
    out.begin_object();
    out.key("zone_key");
    out.u64(group.zone_key);
    write_zone_object(out, group.zone_object);
    out.key("teleporters");
    out.begin_array();
    for (const Teleporter& t : group.teleporters)
        write_teleporter_json(out, t);
    out.end_array();
    out.end_object();
}

void write_goal_adjectives_json(Writer& out, const GoalAdjectives& record) {
    out.begin_object();
    out.key("goal_id");
    out.u64(record.goal_id);
    out.key("adjectives");
    out.begin_array();
    for (std::uint32_t adjective : record.adjectives)
        out.u64(adjective);
    out.end_array();
    out.end_object();
}

void write_zone_mob_json(Writer& out, const ZoneMob& mob) {
    out.begin_object();
    out.key("zone_key");
    out.u64(mob.zone_key);
    write_zone_object(out, mob.zone_object);
    out.key("mob_nif");
    out.string(mob.mob_nif);
    out.end_object();
}

// Writes a key and an array of one object per record.
template <class List, class Write>
void write_list(Writer& out, const char* key, const List& list, Write write) {
    out.key(key);
    out.begin_array();
    for (const auto& item : list)
        write(item);
    out.end_array();
}

} // namespace

json::Text poi_to_json(const PoiFile& poi) {
    // A goal takes some 300 bytes in the pretty layout, the other records less.
    Writer out(json::Layout::Pretty,
               256 + poi.goals.size() * 400 + (poi.zone_names.size() + poi.zone_mobs.size()) * 96);
    out.begin_object();
    write_list(out, "zone_names", poi.zone_names, [&](const std::string& n) { out.string(n); });
    write_list(out, "goals", poi.goals, [&](const Goal& g) { write_goal_json(out, poi, g); });
    write_list(out, "interactive_goals", poi.interactive_goals,
               [&](const InteractiveGoal& g) { write_interactive_goal_json(out, g); });
    write_list(out, "teleporters", poi.teleporters,
               [&](const ZoneTeleporters& g) { write_zone_teleporters_json(out, g); });
    write_list(out, "goal_adjectives", poi.goal_adjectives,
               [&](const GoalAdjectives& r) { write_goal_adjectives_json(out, r); });
    write_list(out, "zone_mobs", poi.zone_mobs,
               [&](const ZoneMob& m) { write_zone_mob_json(out, m); });
    out.end_object();
    return out.take();
}

} // namespace qz
