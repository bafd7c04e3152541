#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace qz {

// Inflates one zlib stream, header and all, to its end. A stream that is cut short is no
// error: the result is what it inflated to. Bytes after the end of the stream are ignored.
// A bad header, bad data or a wrong check value fail with "corrupt deflate stream".
Result<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> input);

} // namespace qz
