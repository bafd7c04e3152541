/*
 * Converts little-endian UTF-16 bytes to UTF-8 one code unit at a time, joining surrogate pairs
 * into one code point and writing each through append_utf8.
 */
#include "core/utf16.hpp"

#include "core/utf8.hpp"

namespace qz {

bool append_utf16le(std::string& out, std::span<const std::uint8_t> units) {
    // An odd trailing byte is dropped here; each unit yields at least one UTF-8 byte, so the
    // reserve is a lower bound.
    const std::size_t count = units.size() / 2;
    out.reserve(out.size() + count);
    auto unit = [&](std::size_t i) -> char32_t { return units[2 * i] | (units[2 * i + 1] << 8); };
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c >= 0xDC00 || i + 1 == count) return false;
            const char32_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return true;
}

} // namespace qz
