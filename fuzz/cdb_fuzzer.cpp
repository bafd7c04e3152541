// The class database reader on any bytes: it accepts exactly the files the format allows,
// refuses the others with the matching error, and a database it reads writes back to the
// same records; to the same bytes where nothing in them is lost on reading.
#include "cdb_layout.hpp"
#include "cdb_roundtrip.hpp"
#include "check.hpp"
#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "log_sink.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    using namespace qz::fuzz;
    install_checking_sink();
    const Bytes input(data, size);
    const auto expected = split_cdb(input);
    auto defs = read_cdb(input);
    if (const auto* refusal = std::get_if<CdbRefusal>(&expected)) {
        FUZZ_CHECK(!defs, "the reader accepted a database the format refuses");
        if (*refusal == CdbRefusal::Short)
            FUZZ_CHECK(defs.error().kind() == ErrorKind::UnexpectedEof &&
                           defs.error().text() == "failed to fill whole buffer",
                       "a short database failed with another error");
        else
            FUZZ_CHECK(defs.error().kind() == ErrorKind::InvalidData,
                       "an invalid database failed with another error");
        return 0;
    }
    FUZZ_CHECK(defs.ok(), "the reader refused a database the format allows");
    const auto& layout = std::get<CdbLayout>(expected);

    // Every limit of the writer is one the file format has too.
    auto written = check_write_back(**defs);
    FUZZ_CHECK(written.ok(), "a database that was read could not be written");
    const auto first = split_cdb(*written);
    const CdbLayout& out = std::get<CdbLayout>(first);
    if (layout.canonical)
        FUZZ_CHECK(same_records(layout, out), "a database did not write back to its own bytes");
    // What was written is canonical, so it writes back to itself.
    auto again = read_cdb(*written);
    auto rewritten = write_cdb(**again);
    FUZZ_CHECK(rewritten.ok(), "a database read back from the writer could not be written");
    const auto second = split_cdb(*rewritten);
    FUZZ_CHECK(same_records(out, std::get<CdbLayout>(second)),
               "writing, reading and writing again changed the database");
    return 0;
}
