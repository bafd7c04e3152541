#include "cdb_roundtrip.hpp"

#include "check.hpp"
#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"

namespace qz::fuzz {

Result<std::vector<std::uint8_t>> check_write_back(const ClassDefs& defs) {
    auto written = write_cdb(defs);
    if (!written) {
        FUZZ_CHECK(written.error().kind() == ErrorKind::InvalidData,
                   "writer error of a wrong kind");
        return written;
    }
    const auto layout = split_cdb(*written);
    const auto* first = std::get_if<CdbLayout>(&layout);
    FUZZ_CHECK(first != nullptr, "the writer wrote a database the format refuses");
    FUZZ_CHECK(first->canonical, "the writer wrote bytes that do not read back as written");

    // Canonical bytes write back to themselves: that is the class database harness's own
    // check, so reading them back is enough here.
    FUZZ_CHECK(read_cdb(*written).ok(), "a written database did not read back");
    return written;
}

} // namespace qz::fuzz
