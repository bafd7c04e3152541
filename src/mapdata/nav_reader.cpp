#include "core/file.hpp"
#include "core/inflate.hpp"
#include "core/utf8.hpp"
#include "mapdata/nav_data.hpp"
#include "mapdata/nav_file.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

namespace qz {

namespace {

constexpr std::size_t node_record = 14;
constexpr std::size_t edge_record = 4;

// What a first pass over inflated data keeps of the graph, in bytes. A graph that needs more is
// read again once the first pass has found all of it there, so that data which only claims a
// large graph costs no more than this.
constexpr std::size_t first_pass_budget = std::size_t{32} << 20;

// Takes the records of the graph while they fit its budget. Past it, everything taken is
// dropped and nothing more is kept: the reader goes on only to check that the records are
// there.
class Keeper {
  public:
    explicit Keeper(NavFile& nav, std::size_t budget = std::numeric_limits<std::size_t>::max())
        : nav_(nav), left_(budget) {}

    bool keeping() const noexcept { return keeping_; }

    // Makes room in `list` for as many of `count` records as the data and the budget allow.
    template <class T>
    void reserve(std::vector<T>& list, const NavData& in, std::uint64_t count,
                 std::size_t size) const {
        if (!keeping_) return;
        const std::uint64_t fits = std::min<std::uint64_t>(left_ / sizeof(T), count);
        list.reserve(static_cast<std::size_t>(in.room_for(fits, size)));
    }

    // Whether `bytes` more may be kept.
    bool take(std::size_t bytes) {
        if (!keeping_) return false;
        if (bytes <= left_) {
            left_ -= bytes;
            return true;
        }
        keeping_ = false;
        // The lists stay where they are, emptied and without their storage.
        std::visit([](auto& nodes) { release(nodes); }, nav_.nodes);
        release(nav_.edges);
        return false;
    }

  private:
    template <class T> static void release(std::vector<T>& list) { std::vector<T>().swap(list); }

    NavFile& nav_;
    std::size_t left_;
    bool keeping_ = true;
};

// Reads `count` records of `size` bytes, `kept` bytes each once decoded, and hands each to
// `decode` while the keeper keeps them. Records that lie whole in the bytes at hand are decoded
// where they are.
template <class Decode>
Status read_records(NavData& in, Keeper& keep, std::uint64_t count, std::size_t size,
                    std::size_t kept, Decode&& decode) {
    if (!in.may_hold(count, size)) return IoError::eof();
    std::array<std::uint8_t, node_record> straddling;
    while (count > 0) {
        auto run = in.run(count, size);
        if (!run) return std::move(run).error();
        std::span<const std::uint8_t> records = *run;
        if (records.empty()) {
            if (Status read = in.read(straddling.data(), size); !read) return read;
            records = {straddling.data(), size};
        }
        const std::size_t n = records.size() / size;
        count -= n;
        if (!keep.take(n * kept)) continue;
        for (std::size_t at = 0; at < records.size(); at += size)
            decode(ByteCursor(records.data() + at, size));
    }
    return {};
}

// Edges of either layout; `from_first` tells which id a record stores first.
Status read_edges(NavData& in, Keeper& keep, std::vector<NavEdge>& edges, std::uint32_t count,
                  bool from_first) {
    keep.reserve(edges, in, count, edge_record);
    return read_records(in, keep, count, edge_record, sizeof(NavEdge), [&](ByteCursor r) {
        const auto a = r.take<std::uint16_t>();
        const auto b = r.take<std::uint16_t>();
        edges.push_back(from_first ? NavEdge{a, b} : NavEdge{b, a});
    });
}

// `head` holds the first four bytes of the data.
Status read_zone_nav(ByteCursor head, NavData& in, Keeper& keep, NavFile& nav) {
    head.skip(2);
    const auto low = head.take<std::uint16_t>();
    const auto high = in.take<std::uint16_t>();
    if (!high) return std::move(high).error();
    const std::uint32_t node_count = low | std::uint32_t{*high} << 16;
    auto& nodes = nav.nodes.emplace<std::vector<NavNode>>();
    keep.reserve(nodes, in, node_count, node_record);
    Status read =
        read_records(in, keep, node_count, node_record, sizeof(NavNode), [&](ByteCursor r) {
            NavNode& n = nodes.emplace_back();
            n.x = r.take<float>();
            n.y = r.take<float>();
            n.z = r.take<float>();
            n.id = r.take<std::uint16_t>();
        });
    if (!read) return read;
    const auto edge_count = in.take<std::uint32_t>();
    if (!edge_count) return std::move(edge_count).error();
    return read_edges(in, keep, nav.edges, *edge_count, true);
}

// `head` holds the first four bytes of the data: the node count, twice.
Status read_zone_map(ByteCursor head, NavData& in, Keeper& keep, NavFile& nav) {
    const auto node_count = head.take<std::uint16_t>();
    auto& nodes = nav.nodes.emplace<std::vector<ZoneMapNode>>();
    keep.reserve(nodes, in, node_count, node_record);
    std::uint32_t index = 0;
    Status read =
        read_records(in, keep, node_count, node_record, sizeof(ZoneMapNode), [&](ByteCursor r) {
            nodes.push_back({{}, index++, r.take<std::uint32_t>()});
        });
    if (!read) return read;
    if (Status skipped = in.skip(2); !skipped) return skipped;
    const auto edge_count = in.take<std::uint16_t>();
    if (!edge_count) return std::move(edge_count).error();
    if (Status edges = read_edges(in, keep, nav.edges, *edge_count, false); !edges) return edges;
    if (Status skipped = in.skip(6); !skipped) return skipped;
    // While the names are kept, so is every node before them.
    for (std::uint32_t i = 0; i < node_count; ++i) {
        const auto length = in.take<std::uint32_t>();
        if (!length) return std::move(length).error();
        if (!in.may_hold(*length, 1)) return IoError::eof();
        if (!keep.take(*length)) {
            if (Status skipped = in.skip(*length); !skipped) return skipped;
            continue;
        }
        auto name = in.take_bytes(*length);
        if (!name) return std::move(name).error();
        nodes[i].zone_name = utf8_lossy(*name);
    }
    return {};
}

// The records of the graph; what follows them is not looked at here.
Status parse_graph(NavData& in, Keeper& keep, NavFile& nav) {
    std::array<std::uint8_t, 4> first;
    if (Status read = in.read(first.data(), first.size()); !read) return read;
    const ByteCursor head(first.data(), first.size());
    const bool zone_map = first[0] == first[2] && first[1] == first[3];
    return zone_map ? read_zone_map(head, in, keep, nav) : read_zone_nav(head, in, keep, nav);
}

// Data shorter than this, or all zero bytes, is an empty graph.
constexpr std::uint64_t least_data = 8;

} // namespace

std::string_view format_name(NavFormat format) noexcept {
    return format == NavFormat::ZoneMap ? "zone_map" : "zone_nav";
}

Result<NavFile> parse_nav_data(std::span<const std::uint8_t> data) {
    StopPoll poll;
    NavData in(data, poll);
    if (in.looked_at() < least_data || in.all_zero()) return NavFile{};
    NavFile nav;
    Keeper keep(nav);
    if (Status parsed = parse_graph(in, keep, nav); !parsed) return std::move(parsed).error();
    return nav;
}

// The stream is inflated only as far as the records go, then passed over to its end, which
// checks it. A first pass keeps the graph within its budget; one beyond it is read a second
// time, which is sure to succeed, so that only data which really holds a large graph costs
// memory for it.
Result<NavFile> parse_nav_stream(std::span<const std::uint8_t> file) {
    std::uint64_t size = 0;
    StopPoll poll;
    {
        NavFile nav;
        Keeper keep(nav, first_pass_budget);
        InflateStream stream(file);
        NavData in(stream, std::nullopt, poll);
        const Status parsed = parse_graph(in, keep, nav);
        // A broken stream fails wherever it breaks, even past the records.
        if (Status rest = in.drain(); !rest) return std::move(rest).error();
        if (in.looked_at() < least_data || in.all_zero()) return NavFile{};
        if (!parsed) return parsed.error();
        if (keep.keeping()) return nav;
        size = in.looked_at();
    }
    NavFile nav;
    Keeper keep(nav);
    InflateStream stream(file);
    NavData in(stream, size, poll);
    if (Status parsed = parse_graph(in, keep, nav); !parsed) return std::move(parsed).error();
    return nav;
}

Result<NavFile> read_nav_file(const std::string& path) {
    // The read writes every byte kept, so the memory is not cleared ahead of it.
    FileBytes file;
    if (Status read = read_whole_file(path, file); !read) return std::move(read).error();
    return parse_nav_stream({file.data(), file.size()});
}

} // namespace qz
