// The class-definition XML reader and the conversion's writer on any document. The first byte
// picks the mode (its low bit), the rest is the document. A read gives a set or an invalid-data
// error; a set that the writer accepts is written in the one form that reads back as written.
#include "cdb_roundtrip.hpp"
#include "check.hpp"
#include "classes/class_defs.hpp"
#include "classes/xml_reader.hpp"
#include "input_file.hpp"
#include "log_sink.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    using namespace qz::fuzz;
    if (size == 0) return 0;
    install_checking_sink();
    static InputFile file("xml");
    const Mode mode = (data[0] & 1) != 0 ? Mode::Tessik : Mode::Orvane;
    auto defs = read_xml_defs(file.write(data + 1, size - 1), mode);
    if (!defs) {
        FUZZ_CHECK(defs.error().kind() == ErrorKind::InvalidData, "a read error of a wrong kind");
        return 0;
    }
    FUZZ_CHECK((*defs)->mode() == mode, "the set has another mode");
    // A bit-flags field names a definition of the set; each class's fields are its own.
    for (const ClassDef& cls : (*defs)->classes()) {
        FUZZ_CHECK((*defs)->class_by_id(cls.class_id) == &cls, "a class under another id");
        for (const FieldDef& field : cls.fields)
            if (field.field_type.tag == FieldTag::BitFlags)
                FUZZ_CHECK(field.field_type.first < (*defs)->bit_flags().size(),
                           "a bit-flags field names no definition");
    }
    (void)check_write_back(**defs);
    return 0;
}
