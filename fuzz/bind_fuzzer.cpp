// The object file reader ("BINd" header, flags, optional zlib payload of a declared size) on
// any bytes, by the harness's definition set.
#include "check.hpp"
#include "object_check.hpp"
#include "object_defs.hpp"
#include "objects/object_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The bytes the object record may span: the file, or the declared size of its payload.
std::size_t record_room(const std::uint8_t* data, std::size_t size) {
    std::uint32_t flags = 0;
    std::int32_t declared = 0;
    if (size < 13) return size;
    std::memcpy(&flags, data + 4, 4);
    std::memcpy(&declared, data + 9, 4);
    if ((flags & 0x8) == 0 || data[8] == 0 || declared < 0) return size;
    return std::max<std::size_t>(size, static_cast<std::size_t>(declared));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qz;
    const ClassDefs& defs = fuzz::object_defs();
    const auto result = decode_object_file(defs, {data, size});
    fuzz::check_decoded(defs, result, record_room(data, size));
    return 0;
}
