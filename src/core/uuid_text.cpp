/*
 * Writes 16 bytes as lower-case hex with dashes, two digits per byte in array order.
 */
#include "core/uuid_text.hpp"

#include "core/text.hpp"

namespace qz {

void append_uuid_text(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 group them 4-2-2-2-6, which is 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        // hex_digit_lower keeps only the low nibble, so passing the whole byte gives its second
        // digit.
        out.push_back(hex_digit_lower(bytes[i] >> 4));
        out.push_back(hex_digit_lower(bytes[i]));
    }
}

} // namespace qz
