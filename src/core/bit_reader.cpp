#include "core/bit_reader.hpp"

#include <algorithm>

namespace qz {

std::uint64_t BitReader::load_tail(std::uint64_t byte) const noexcept {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i)
        v |= std::uint64_t{byte_at(byte + i)} << (8 * i);
    return v;
}

bool BitReader::read_bytes(std::uint8_t* out, std::size_t count) noexcept {
    if (count > bits_left() / 8) return false;
    const std::uint64_t byte = pos_ >> 3;
    const unsigned shift = static_cast<unsigned>(pos_ & 7);
    pos_ += std::uint64_t{count} * 8;
    if (shift == 0) {
        const std::size_t held = byte < held_ ? std::min<std::uint64_t>(count, held_ - byte) : 0;
        if (held > 0) std::memcpy(out, data_ + byte, held);
        std::fill(out + held, out + count, std::uint8_t{0});
        return true;
    }
    // Off a byte boundary each byte is made of two neighbours; the last one's upper part is
    // the first byte past the copy, which may lie past the held bytes.
    const std::uint8_t* p = data_ + byte;
    std::size_t i = 0;
    for (; byte + i + 9 <= held_ && i + 8 <= count; i += 8) {
        const std::uint64_t word =
            (load64(p + i) >> shift) | (std::uint64_t{p[i + 8]} << (64 - shift));
        for (unsigned k = 0; k < 8; ++k)
            out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    for (; byte + i + 1 < held_ && i < count; ++i)
        out[i] = static_cast<std::uint8_t>((p[i] >> shift) | (p[i + 1] << (8 - shift)));
    for (; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((byte_at(byte + i) >> shift) |
                                           (byte_at(byte + i + 1) << (8 - shift)));
    return true;
}

} // namespace qz
