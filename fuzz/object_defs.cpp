#include "object_defs.hpp"

#include "cdb_roundtrip.hpp"
#include "check.hpp"
#include "classes/cdb_reader.hpp"
#include "classes/cdb_writer.hpp"
#include "classes/xml_reader.hpp"
#include "input_file.hpp"
#include "log_sink.hpp"

#include <memory>
#include <string_view>

namespace qz::fuzz {

namespace {

constexpr std::string_view document =
#include "object_defs_xml.inc"
    ;

std::shared_ptr<ClassDefs> load() {
    InputFile file("object-defs");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(document.data());
    auto read = read_xml_defs(file.write(bytes, document.size()), Mode::Orvane);
    FUZZ_CHECK(read.ok() && (*read)->classes().size() == 2, "the object definitions do not read");
    auto written = write_cdb(**read);
    FUZZ_CHECK(written.ok(), "the object definitions do not write");
    auto loaded = read_cdb(*written);
    FUZZ_CHECK(loaded.ok(), "the object definitions do not load");
    return std::move(loaded).value();
}

} // namespace

const ClassDefs& object_defs() {
    static const std::shared_ptr<ClassDefs> defs = load();
    return *defs;
}

} // namespace qz::fuzz

// Every harness that decodes by these definitions links this file, and so makes them before
// its first input, outside what the fuzzer measures.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qz::fuzz::install_checking_sink();
    qz::fuzz::object_defs();
    return 0;
}
