#include "core/bit_reader.hpp"

#include <algorithm>

namespace qz {

void BitReader::move_to(const Source::Window& window) noexcept {
    const std::uint64_t at = origin_ * 8 + pos_;
    const std::uint64_t end = origin_ * 8 + total_bits_;
    data_ = window.data;
    held_ = window.held;
    origin_ = window.origin;
    pos_ = at - origin_ * 8;
    total_bits_ = end - origin_ * 8;
}

std::uint8_t BitReader::byte_past(std::uint64_t byte) {
    if (source_ == nullptr) return 0;
    const std::uint64_t wanted = origin_ + byte;
    pull(byte - (pos_ >> 3) + 1);
    return held_or_zero(wanted - origin_);
}

std::uint64_t BitReader::load_tail() {
    std::uint64_t byte = pos_ >> 3;
    if (source_ != nullptr) {
        // One byte more, for a value that reaches into a ninth.
        pull(9);
        byte = pos_ >> 3;
        if (byte + 8 <= held_) return load64(data_ + byte);
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i)
        v |= std::uint64_t{held_or_zero(byte + i)} << (8 * i);
    return v;
}

bool BitReader::read_bytes(std::uint8_t* out, std::size_t count) {
    if (count > bits_left() / 8) return false;
    if (source_ == nullptr) {
        copy_bytes(out, count);
        return true;
    }
    // Off a byte boundary each byte is made of two neighbours.
    const std::uint64_t straddle = (pos_ & 7) != 0 ? 1 : 0;
    while (count > 0) {
        if ((pos_ >> 3) + count + straddle > held_) pull(count + straddle);
        // The bytes that lie whole in the window; none once the data has ended, and then the
        // rest reads as zero.
        const std::uint64_t byte = pos_ >> 3;
        const std::uint64_t whole = held_ > byte + straddle ? held_ - byte - straddle : count;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, whole));
        copy_bytes(out, n);
        out += n;
        count -= n;
    }
    return true;
}

void BitReader::copy_bytes(std::uint8_t* out, std::size_t count) noexcept {
    const std::uint64_t byte = pos_ >> 3;
    const unsigned shift = static_cast<unsigned>(pos_ & 7);
    pos_ += std::uint64_t{count} * 8;
    if (shift == 0) {
        const std::size_t held = byte < held_ ? std::min<std::uint64_t>(count, held_ - byte) : 0;
        if (held > 0) std::memcpy(out, data_ + byte, held);
        std::fill(out + held, out + count, std::uint8_t{0});
        return;
    }
    // Each byte is made of two neighbours; the last one's upper part is the first byte past
    // the copy, which may lie past the held bytes.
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
        out[i] = static_cast<std::uint8_t>((held_or_zero(byte + i) >> shift) |
                                           (held_or_zero(byte + i + 1) << (8 - shift)));
}

} // namespace qz
