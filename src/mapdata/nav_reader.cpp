#include "core/file.hpp"
#include "core/utf8.hpp"
#include "mapdata/byte_cursor.hpp"
#include "mapdata/inflate.hpp"
#include "mapdata/nav_file.hpp"

#include <algorithm>

namespace qz {

namespace {

constexpr std::size_t node_record = 14;
constexpr std::size_t edge_record = 4;

bool all_zero(std::span<const std::uint8_t> data) {
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

// Edges of either layout; `from_first` tells which id a record stores first.
Result<std::vector<NavEdge>> read_edges(ByteCursor& in, std::uint32_t count, bool from_first) {
    if (!in.can_hold(count, edge_record)) return IoError::eof();
    std::vector<NavEdge> edges(count);
    for (NavEdge& e : edges) {
        const auto a = in.take<std::uint16_t>();
        const auto b = in.take<std::uint16_t>();
        e = from_first ? NavEdge{a, b} : NavEdge{b, a};
    }
    return edges;
}

Result<NavFile> read_zone_nav(ByteCursor& in) {
    in.skip(2);
    const auto node_count = in.take<std::uint32_t>(); // the data holds at least 8 bytes
    if (!in.can_hold(node_count, node_record)) return IoError::eof();
    std::vector<NavNode> nodes(node_count);
    for (NavNode& n : nodes) {
        n.x = in.take<float>();
        n.y = in.take<float>();
        n.z = in.take<float>();
        n.id = in.take<std::uint16_t>();
    }
    const auto edge_count = in.read<std::uint32_t>();
    if (!edge_count) return IoError::eof();
    auto edges = read_edges(in, *edge_count, true);
    if (!edges) return std::move(edges).error();
    NavFile nav;
    nav.nodes = std::move(nodes);
    nav.edges = std::move(edges).value();
    return nav;
}

Result<NavFile> read_zone_map(ByteCursor& in) {
    const auto node_count = in.take<std::uint16_t>();
    in.skip(2); // the same count again
    if (!in.can_hold(node_count, node_record)) return IoError::eof();
    std::vector<ZoneMapNode> nodes(node_count);
    for (std::uint32_t i = 0; i < node_count; ++i) {
        nodes[i].index = i;
        nodes[i].zone_name_idx = in.take<std::uint32_t>();
        in.skip(10);
    }
    if (!in.has(4)) return IoError::eof();
    in.skip(2);
    const auto edge_count = in.take<std::uint16_t>();
    auto edges = read_edges(in, edge_count, false);
    if (!edges) return std::move(edges).error();
    if (!in.has(6)) return IoError::eof();
    in.skip(6);
    for (ZoneMapNode& node : nodes) {
        const auto length = in.read<std::uint32_t>();
        if (!length || !in.has(*length)) return IoError::eof();
        node.zone_name = utf8_lossy(in.take_bytes(*length));
    }
    NavFile nav;
    nav.nodes = std::move(nodes);
    nav.edges = std::move(edges).value();
    return nav;
}

} // namespace

std::string_view format_name(NavFormat format) noexcept {
    return format == NavFormat::ZoneMap ? "zone_map" : "zone_nav";
}

Result<NavFile> parse_nav_data(std::span<const std::uint8_t> data) {
    if (data.size() < 8 || all_zero(data)) return NavFile{};
    ByteCursor in(data.data(), data.size());
    const bool zone_map = data[0] == data[2] && data[1] == data[3];
    return zone_map ? read_zone_map(in) : read_zone_nav(in);
}

Result<NavFile> read_nav_file(const std::string& path) {
    Result<InflatedData> data = [&]() -> Result<InflatedData> {
        auto file = read_whole_file(path);
        if (!file) return std::move(file).error();
        return inflate_zlib(*file); // the file's bytes go as soon as they are inflated
    }();
    if (!data) return std::move(data).error();
    return parse_nav_data(*data);
}

} // namespace qz
