#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace qz::fuzz {

using Bytes = std::span<const std::uint8_t>;

// A class database cut into its records, worked out from the file format alone, apart from the
// reader under test.
struct CdbLayout {
    Bytes head;                 // magic, mode and string table
    std::vector<Bytes> classes; // one class record each, its fields included
    std::vector<Bytes> enums;   // one enum record each
    Bytes bit_flags;            // the bit-flags count and every bit-flags record
    // Whether reading the file keeps everything its bytes say, so that writing the set back
    // gives these bytes again (up to the order of classes and of enums, which the writer takes
    // from its maps): no bytes after the records, no repeated string, class id or enum id, only
    // 0 and 1 in the flag bytes, no default on a field whose type has none, and enum numbers
    // that are the extension of their kind's low bits.
    bool canonical = true;
};

// Why the reader must refuse a file: it ends inside a value, or a value is out of range.
enum class CdbRefusal { Short, Invalid };

// The layout of a file the reader must accept, or why it must refuse it.
std::variant<CdbLayout, CdbRefusal> split_cdb(Bytes file);

// Whether two layouts hold the same records, classes and enums in any order.
bool same_records(const CdbLayout& a, const CdbLayout& b);

} // namespace qz::fuzz
