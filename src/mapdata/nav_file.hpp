#pragma once

#include "core/result.hpp"

#include "json/writer.hpp"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qz {

class TextSink;

enum class NavFormat : std::uint8_t { ZoneMap = 0, ZoneNav = 1 };

// "zone_map" or "zone_nav".
std::string_view format_name(NavFormat format) noexcept;

struct NavNode {
    float x = 0, y = 0, z = 0;
    std::uint16_t id = 0;
};

struct ZoneMapNode {
    std::string zone_name;
    std::uint32_t index = 0; // position in the file
    std::uint32_t zone_name_idx = 0;
};

// Node ids as stored; nothing ties them to the nodes.
struct NavEdge {
    std::uint16_t from_node = 0;
    std::uint16_t to_node = 0;
};

// A navigation graph. The kind of its nodes is its layout.
struct NavFile {
    std::variant<std::vector<ZoneMapNode>, std::vector<NavNode>> nodes{std::vector<NavNode>{}};
    std::vector<NavEdge> edges;

    NavFormat format() const noexcept { return static_cast<NavFormat>(nodes.index()); }
    std::size_t node_count() const noexcept {
        return std::visit([](const auto& list) { return list.size(); }, nodes);
    }
};

// Reads the whole file and parses the graph from the zlib stream it holds.
Result<NavFile> read_nav_file(const std::string& path);
// Parses the graph from the bytes of a navigation file, a zlib stream. The stream is inflated
// as the records need it, so memory follows the graph, not what the stream inflates to.
Result<NavFile> parse_nav_stream(std::span<const std::uint8_t> file);
// Parses inflated data.
Result<NavFile> parse_nav_data(std::span<const std::uint8_t> data);

// Pretty-printed JSON text of the whole graph, written into `buffer`; none when the call must
// end first. With a sink, the text goes to it in pieces as it is written, and what is returned
// is the rest.
std::optional<std::string_view> nav_to_json(const NavFile& nav, json::Buffer& buffer,
                                            TextSink* sink = nullptr);

} // namespace qz
