/*
 * Turns an unsigned value into hexadecimal text by collecting digits lowest nibble first, then
 * reversing them; the two public functions differ only in the digit table they pass.
 */
#include "core/text.hpp"

namespace qz {

namespace {
std::string hex(unsigned long long value, char (*digit)(unsigned)) {
    char buf[16];
    int n = 0;
    // A do-while, so zero still yields "0"; the 16 slots hold the most a 64-bit value needs.
    do {
        buf[n++] = digit(static_cast<unsigned>(value & 0xF));
        value >>= 4;
    } while (value != 0);
    // Reversing puts the most significant digit first, e.g. 0x2A is stored 'a','2' and returned
    // "2a".
    return std::string(std::make_reverse_iterator(buf + n), std::make_reverse_iterator(buf));
}
} // namespace

std::string hex_lower(unsigned long long value) {
    return hex(value, hex_digit_lower);
}
std::string hex_upper(unsigned long long value) {
    return hex(value, hex_digit_upper);
}

} // namespace qz
