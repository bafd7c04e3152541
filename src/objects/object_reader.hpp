#pragma once

#include "core/bit_reader.hpp"
#include "core/result.hpp"
#include "objects/object_value.hpp"

#include <cstdint>

namespace qz {

// Bits of the flags word that govern a read.
namespace read_flags {
// String lengths and list counts take one flag bit, then 7 or 31 bits.
inline constexpr std::uint32_t compact_lengths = 0x2;
// Enum and bit-flags values are stored as option names.
inline constexpr std::uint32_t enums_as_names = 0x4;
// Read by the file header only: a zlib payload holds the object.
inline constexpr std::uint32_t compressed_payload = 0x8;
} // namespace read_flags

// Decodes the object record at the reader's position, and every object nested in it, by the
// classes of `defs`. `length_fixup` is shared by the whole read and is false when it starts.
// On an error nothing decoded survives. The reader is left wherever the object ended.
//
// Objects nest at most `max_object_depth` deep; a deeper one fails as invalid data.
Result<ReadResult> read_object(const ClassDefs& defs, BitReader& reader, std::uint32_t flags,
                               bool& length_fixup);

} // namespace qz
