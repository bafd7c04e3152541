#include "core/hash.hpp"

namespace qz {

std::uint32_t orv_hash(std::string_view text) noexcept {
    std::int32_t h = 0;
    unsigned shift = 0;
    for (unsigned char byte : text) {
        const std::int32_t v = static_cast<std::int32_t>(byte) - 32;
        h ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
        if (shift >= 25) h ^= v >> (32 - shift); // arithmetic: a negative v fills with ones
        shift = (shift + 5) & 31;
    }
    // |INT32_MIN| has no signed counterpart; as a u32 it is 2^31.
    return h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
}

std::uint32_t light_hash(std::string_view text) noexcept {
    if (text.empty() || text.front() == '\0') return 0;
    std::uint32_t h = 5381;
    for (unsigned char byte : text)
        h = h * 33 + byte;
    return h & 0x7FFFFFFFu;
}

} // namespace qz
