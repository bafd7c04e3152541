// The navigation reader on any bytes, taken both as a whole file (one zlib stream) and, when
// they are no zlib stream, as inflated data. A read gives a graph whose JSON text is valid,
// or a short-read error; nothing it holds can take more room than the data had.
#include "check.hpp"
#include "json_check.hpp"
#include "mapdata/inflate.hpp"
#include "mapdata/nav_file.hpp"

#include <cstddef>
#include <cstdint>

namespace {

void check_graph(std::span<const std::uint8_t> data) {
    using namespace qz;
    auto nav = parse_nav_data(data);
    if (!nav) {
        FUZZ_CHECK(nav.error().kind() == ErrorKind::UnexpectedEof &&
                       nav.error().text() == "failed to fill whole buffer",
                   "a navigation read error of a wrong kind");
        return;
    }
    FUZZ_CHECK(nav->node_count() * 14 + nav->edges.size() * 4 <= data.size(),
               "more nodes and edges than the data holds");
    const json::Text text = nav_to_json(*nav);
    FUZZ_CHECK(fuzz::is_json(text.view()), "navigation JSON text is not valid JSON");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    const std::span<const std::uint8_t> input(data, size);
    auto inflated = inflate_zlib(input);
    if (inflated) {
        check_graph(*inflated);
        return 0;
    }
    FUZZ_CHECK(inflated.error().kind() == ErrorKind::InvalidInput &&
                   inflated.error().text() == "corrupt deflate stream",
               "an inflate error of a wrong kind");
    check_graph(input);
    return 0;
}
