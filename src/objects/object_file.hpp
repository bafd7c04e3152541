#pragma once

#include "core/result.hpp"
#include "objects/object_value.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace qz {

// Decodes the root object of an object file: the "BINd" magic, the flags word, and, with the
// compressed-payload flag, a marker byte and then maybe a declared size and a zlib stream
// holding the object record. A file without the magic holds no object.
Result<ReadResult> decode_object_file(const ClassDefs& defs, std::span<const std::uint8_t> file);
// Decodes `data` as one object record with the flags word `flags`; no header is read.
Result<ReadResult> decode_raw_object(const ClassDefs& defs, std::span<const std::uint8_t> data,
                                     std::uint32_t flags);

// The same on the file at `path`, read whole into a buffer that the calling thread reuses.
Result<ReadResult> load_object_file(const ClassDefs& defs, const std::string& path);
Result<ReadResult> load_raw_object_file(const ClassDefs& defs, const std::string& path,
                                        std::uint32_t options);

} // namespace qz
