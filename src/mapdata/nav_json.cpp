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

// The members after the first are numbers between texts known ahead: written as such.
void write_node(json::Writer& out, const NavNode& node) {
    out.begin_object();
    out.key(id_key);
    out.u64(node.id);
    {
        RecordText text(out, x_key.rendered().size() + y_key.rendered().size() +
                                 z_key.rendered().size() + 3 * RecordText::most_f32);
        text.key(x_key);
        text.f32(node.x);
        text.key(y_key);
        text.f32(node.y);
        text.key(z_key);
        text.f32(node.z);
    }
    out.end_object();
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

void write_edge(json::Writer& out, const NavEdge& edge) {
    out.begin_object();
    out.key(from_node_key);
    out.u64(edge.from_node);
    {
        RecordText text(out, to_node_key.rendered().size() + RecordText::most_u64);
        text.key(to_node_key);
        text.u64(edge.to_node);
    }
    out.end_object();
}

} // namespace

std::string_view nav_to_json(const NavFile& nav, json::Buffer& buffer) {
    // More than a node and an edge take in the pretty layout: a second buffer and a copy cost
    // far more than address space reserved and never touched.
    json::Writer out(json::Layout::Pretty, buffer,
                     64 + nav.node_count() * 128 + nav.edges.size() * 80);
    out.begin_object();
    out.key(format_key);
    out.string(format_name(nav.format()));
    out.key(nodes_key);
    out.begin_array();
    std::visit(
        [&](const auto& nodes) {
            for (const auto& node : nodes)
                write_node(out, node);
        },
        nav.nodes);
    out.end_array();
    out.key(edges_key);
    out.begin_array();
    for (const NavEdge& edge : nav.edges)
        write_edge(out, edge);
    out.end_array();
    out.end_object();
    return out.view();
}

} // namespace qz
