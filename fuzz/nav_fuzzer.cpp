// The navigation reader on any bytes. As a whole file (one zlib stream) it must give what
// parsing the fully inflated data gives, error or graph; bytes that are no zlib stream are
// also parsed as inflated data. A graph's JSON text is valid, and nothing it holds can take
// more room than the data had.
#include "check.hpp"
#include "core/inflate.hpp"
#include "json_check.hpp"
#include "mapdata/nav_file.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qz;

// The whole inflated data, or the stream's error.
Result<std::vector<std::uint8_t>> inflate_all(std::span<const std::uint8_t> file) {
    InflateStream stream(file);
    std::vector<std::uint8_t> data;
    while (true) {
        auto piece = stream.next();
        if (!piece) return std::move(piece).error();
        if (piece->empty()) return data;
        data.insert(data.end(), piece->begin(), piece->end());
    }
}

// The JSON text of a read, or its error's text.
std::string outcome(const Result<NavFile>& nav, json::Buffer& buffer) {
    if (!nav) return "error: " + nav.error().text();
    const auto text = nav_to_json(*nav, buffer);
    FUZZ_CHECK(text && fuzz::is_json(*text), "navigation JSON text is not valid JSON");
    return std::string(*text);
}

std::string parse_data(std::span<const std::uint8_t> data, json::Buffer& buffer) {
    auto nav = parse_nav_data(data);
    if (!nav) {
        FUZZ_CHECK(nav.error().kind() == ErrorKind::UnexpectedEof &&
                       nav.error().text() == "failed to fill whole buffer",
                   "a navigation read error of a wrong kind");
    } else {
        FUZZ_CHECK(nav->node_count() * 14 + nav->edges.size() * 4 <= data.size(),
                   "more nodes and edges than the data holds");
    }
    return outcome(nav, buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static json::Buffer buffer;
    const std::span<const std::uint8_t> input(data, size);
    const std::string streamed = outcome(parse_nav_stream(input), buffer);
    auto inflated = inflate_all(input);
    if (inflated) {
        FUZZ_CHECK(streamed == parse_data(*inflated, buffer),
                   "reading the stream and reading its inflated data disagree");
        return 0;
    }
    FUZZ_CHECK(inflated.error().kind() == ErrorKind::InvalidInput &&
                   inflated.error().text() == "corrupt deflate stream",
               "an inflate error of a wrong kind");
    (void)parse_data(input, buffer);
    return 0;
}
