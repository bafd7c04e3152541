/*
 * Converts field flag bits to and from the bar-separated text form of named_flags. Printing walks
 * the table in order and takes each whole flag that still covers unprinted bits. Parsing ORs
 * together the bits of each named piece.
 */
#include "classes/field_flags.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace qz {

std::string field_flags_names(std::uint32_t bits) {
    if (bits == 0) return "0x0";
    std::string out;
    std::uint32_t remaining = bits;
    for (const NamedFlag& flag : named_flags) {
        if (remaining == 0) break;
        // A flag is shown only whole, and only while it still accounts for unshown bits.
        if ((bits & flag.bits) != flag.bits || (remaining & flag.bits) == 0) continue;
        if (!out.empty()) out.append(" | ");
        out.append(flag.name);
        remaining &= ~flag.bits;
    }
    // Example: 0x401 prints as "SAVE | 0x400", since no name covers 0x400.
    if (remaining != 0) {
        if (!out.empty()) out.append(" | ");
        out.append("0x");
        out.append(hex_lower(remaining));
    }
    return out;
}

std::optional<std::uint32_t> parse_field_flags(std::string_view text, std::string& bad_piece) {
    std::uint32_t bits = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        const std::string_view piece = trim_unicode_space(
            text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        bool found = false;
        for (const NamedFlag& flag : named_flags) {
            if (flag.name == piece) {
                bits |= flag.bits;
                found = true;
                break;
            }
        }
        if (!found) {
            bad_piece.assign(piece);
            return std::nullopt;
        }
        // The last piece needs no bar after it. An empty text or a trailing bar leaves a piece
        // that matches no name, so parsing fails.
        if (bar == std::string_view::npos) return bits;
        start = bar + 1;
    }
}

} // namespace qz
