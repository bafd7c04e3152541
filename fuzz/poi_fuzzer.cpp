// The points-of-interest reader on any bytes: a payload whose JSON text is valid and whose
// records fit in the data, or a short-read or UTF-8 error.
#include "check.hpp"
#include "json_check.hpp"
#include "mapdata/poi_file.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    auto poi = parse_poi_data({data, size});
    if (!poi) {
        const ErrorKind kind = poi.error().kind();
        FUZZ_CHECK((kind == ErrorKind::UnexpectedEof &&
                    poi.error().text() == "failed to fill whole buffer") ||
                       kind == ErrorKind::InvalidData,
                   "a points-of-interest read error of a wrong kind");
        return 0;
    }
    // The least each record takes in the file: a section count, then per record its fixed part.
    std::size_t least =
        6 * 4 + poi->zone_names.size() * 4 + poi->goals.size() * 33 + poi->zone_mobs.size() * 8;
    for (const auto& goal : poi->interactive_goals)
        least += 8 + goal.template_ids.size() * 8;
    for (const auto& group : poi->teleporters)
        least += 8 + group.teleporters.size() * 16;
    for (const auto& record : poi->goal_adjectives)
        least += 12 + record.adjectives.size() * 4;
    FUZZ_CHECK(least <= size, "more records than the data holds");
    static json::Buffer buffer;
    const auto text = poi_to_json(*poi, buffer);
    FUZZ_CHECK(text && fuzz::is_json(*text), "points-of-interest JSON text is not valid JSON");
    return 0;
}
