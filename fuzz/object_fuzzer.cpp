// The object decoder on raw object records, by the harness's definition set. The first byte
// is the flags word of the read (compact lengths 0x2, enum names 0x4), the rest the record.
#include "check.hpp"
#include "object_check.hpp"
#include "object_defs.hpp"
#include "objects/object_file.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    if (size == 0) return 0;
    const ClassDefs& defs = fuzz::object_defs();
    const auto result = decode_raw_object(defs, {data + 1, size - 1}, data[0]);
    fuzz::check_decoded(defs, result, size - 1);
    return 0;
}
