#include "cdb_roundtrip.hpp"

#include "check.hpp"
#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "input_file.hpp"

namespace qz::fuzz {

Result<std::shared_ptr<ClassDefs>> read_cdb_bytes(Bytes data) {
    static InputFile file("cdb");
    return read_cdb(file.write(data.data(), data.size()));
}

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

    auto again = read_cdb_bytes(*written);
    FUZZ_CHECK(again.ok(), "a written database did not read back");
    auto rewritten = write_cdb(**again);
    FUZZ_CHECK(rewritten.ok(), "a database read back from the writer could not be written");
    const auto second = split_cdb(*rewritten);
    FUZZ_CHECK(std::holds_alternative<CdbLayout>(second) &&
                   same_records(*first, std::get<CdbLayout>(second)),
               "writing, reading and writing again changed the database");
    return written;
}

} // namespace qz::fuzz
