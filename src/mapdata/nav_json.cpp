#include "mapdata/nav_file.hpp"

#include "json/writer.hpp"

namespace qz {

namespace {

void write_node(json::Writer& out, const NavNode& node) {
    out.begin_object();
    out.key("id");
    out.u64(node.id);
    out.key("x");
    out.f32(node.x);
    out.key("y");
    out.f32(node.y);
    out.key("z");
    out.f32(node.z);
    out.end_object();
}

void write_node(json::Writer& out, const ZoneMapNode& node) {
    out.begin_object();
    out.key("index");
    out.u64(node.index);
    out.key("zone_name_idx");
    out.u64(node.zone_name_idx);
    out.key("zone_name");
    out.string(node.zone_name);
    out.end_object();
}

void write_edge(json::Writer& out, const NavEdge& edge) {
    out.begin_object();
    out.key("from_node");
    out.u64(edge.from_node);
    out.key("to_node");
    out.u64(edge.to_node);
    out.end_object();
}

} // namespace

json::Text nav_to_json(const NavFile& nav) {
    // More than a node and an edge take in the pretty layout: a second buffer and a copy cost
    // far more than address space reserved and never touched.
    json::Writer out(json::Layout::Pretty, 64 + nav.node_count() * 128 + nav.edges.size() * 80);
    out.begin_object();
    out.key("format");
    out.string(format_name(nav.format()));
    out.key("nodes");
    out.begin_array();
    std::visit(
        [&](const auto& nodes) {
            for (const auto& node : nodes)
                write_node(out, node);
        },
        nav.nodes);
    out.end_array();
    out.key("edges");
    out.begin_array();
    for (const NavEdge& edge : nav.edges)
        write_edge(out, edge);
    out.end_array();
    out.end_object();
    return out.take();
}

} // namespace qz
