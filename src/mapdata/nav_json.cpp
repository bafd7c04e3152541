#include "mapdata/nav_file.hpp"
#include "mapdata/record_text.hpp"

#include "json/writer.hpp"

namespace qz {

namespace {

using json::Key;

// The members of the outermost object, and those of the objects in its arrays.
constexpr Key format_key{"format", 1}, nodes_key{"nodes", 1}, edges_key{"edges", 1};
constexpr Key id_key{"id", 3}, x_key{"x", 3}, y_key{"y", 3}, z_key{"z", 3};
constexpr Key index_key{"index", 3}, zone_name_idx_key{"zone_name_idx", 3},
    zone_name_key{"zone_name", 3};
constexpr Key from_node_key{"from_node", 3}, to_node_key{"to_node", 3};

// A node of a graph of positions, and an edge, are numbers between texts known ahead: each is
// written whole as such, an element of its array.
constexpr std::string_view record_end = line_start(2, false);
constexpr std::string_view first_node_member = id_key.rendered().substr(1);
constexpr std::string_view first_edge_member = from_node_key.rendered().substr(1);
static_assert(!first_node_member.empty() && !first_edge_member.empty());
constexpr std::size_t most_node = 1 + first_node_member.size() + TextCursor::most_u64 +
                                  x_key.rendered().size() + y_key.rendered().size() +
                                  z_key.rendered().size() + 3 * TextCursor::most_f32 +
                                  record_end.size() + 1;
constexpr std::size_t most_edge = 1 + first_edge_member.size() + TextCursor::most_u64 +
                                  to_node_key.rendered().size() + TextCursor::most_u64 +
                                  record_end.size() + 1;

char* render_node(char* at, const NavNode& item) {
    // Copied first: every byte stored might otherwise change the record, for all the compiler
    // knows, and have it read again.
    const NavNode node = item;
    TextCursor text(at);
    text.text("{");
    text.text(first_node_member);
    text.u64(node.id);
    text.key(x_key);
    text.f32(node.x);
    text.key(y_key);
    text.f32(node.y);
    text.key(z_key);
    text.f32(node.z);
    text.text(record_end);
    text.text("}");
    return text.end();
}

char* render_edge(char* at, const NavEdge& item) {
    const NavEdge edge = item;
    TextCursor text(at);
    text.text("{");
    text.text(first_edge_member);
    text.u64(edge.from_node);
    text.key(to_node_key);
    text.u64(edge.to_node);
    text.text(record_end);
    text.text("}");
    return text.end();
}

void write_nodes(json::Writer& out, TextStop& stop, const std::vector<NavNode>& nodes) {
    write_fixed_elements(out, stop, nodes, most_node, render_node);
}

void write_node(json::Writer& out, const ZoneMapNode& node) {
    out.begin_object();
    out.key(index_key);
    out.u64(node.index);
    out.key(zone_name_idx_key);
    out.u64(node.zone_name_idx);
    out.key(zone_name_key);
    out.string(node.zone_name);
    out.end_object();
}

void write_nodes(json::Writer& out, TextStop& stop, const std::vector<ZoneMapNode>& nodes) {
    for (const ZoneMapNode& node : nodes) {
        if (stop.stop(out, 1)) return;
        write_node(out, node);
    }
}

} // namespace

std::optional<std::string_view> nav_to_json(const NavFile& nav, json::Buffer& buffer,
                                            TextSink* sink) {
    // More than a node and an edge take in the pretty layout: a second buffer and a copy cost
    // far more than address space reserved and never touched.
    json::Writer out(json::Layout::Pretty, buffer,
                     room_for_text(sink, 64 + nav.node_count() * 128 + nav.edges.size() * 80));
    out.begin_object();
    out.key(format_key);
    out.string(format_name(nav.format()));
    out.key(nodes_key);
    out.begin_array();
    TextStop stop(sink);
    std::visit([&](const auto& nodes) { write_nodes(out, stop, nodes); }, nav.nodes);
    out.end_array();
    out.key(edges_key);
    out.begin_array();
    write_fixed_elements(out, stop, nav.edges, most_edge, render_edge);
    if (stop.stopped()) return std::nullopt;
    out.end_array();
    out.end_object();
    return out.view();
}

} // namespace qz
