#include "core/seeded_hash.hpp"

#include <bit>
#include <cstring>
#include <random>

namespace qz {

namespace {

struct Seed {
    std::uint64_t k0, k1;
};

Seed draw_seed() noexcept {
    try {
        std::random_device device;
        auto word = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
        const std::uint64_t k0 = word();
        return {k0, word()};
    } catch (...) {
        // No random source: the addresses of a stack and a code location still vary between
        // runs wherever the system randomises its layout.
        int local = 0;
        return {reinterpret_cast<std::uintptr_t>(&local),
                reinterpret_cast<std::uintptr_t>(&draw_seed)};
    }
}

const Seed& process_seed() noexcept {
    static const Seed seed = draw_seed();
    return seed;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
    return (x << b) | (x >> (64 - b));
}

// SipHash with one compression and three finalisation rounds: keyed, so that collisions cannot
// be computed without the seed, and quick on the short keys tables hold.
struct Sip {
    std::uint64_t v0, v1, v2, v3;

    explicit Sip(const Seed& s) noexcept
        : v0(s.k0 ^ 0x736f6d6570736575ull), v1(s.k1 ^ 0x646f72616e646f6dull),
          v2(s.k0 ^ 0x6c7967656e657261ull), v3(s.k1 ^ 0x7465646279746573ull) {}

    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13) ^ v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotl(v1, 17) ^ v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t finish() noexcept {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

std::uint64_t load8(const unsigned char* p) noexcept {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    return m;
}

std::uint32_t load4(const unsigned char* p) noexcept {
    std::uint32_t m;
    std::memcpy(&m, p, 4);
    return m;
}

// The last `n % 8` bytes of the `n` at `p` as a little-endian word. Most keys are names of a
// few words: the tail is read with fixed-size loads, overlapping bytes already absorbed or
// each other, instead of a copy of variable length, whose store the next load must wait for.
std::uint64_t load_tail(const unsigned char* p, std::size_t n) noexcept {
    const std::size_t rest = n & 7;
    if (rest == 0) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) return load8(p + n - 8) >> (8 * (8 - rest));
        if (rest >= 4) {
            const std::uint64_t low = load4(p), high = load4(p + rest - 4);
            return low | high << (8 * (rest - 4));
        }
        return std::uint64_t{p[0]} | std::uint64_t{p[rest / 2]} << (8 * (rest / 2)) |
               std::uint64_t{p[rest - 1]} << (8 * (rest - 1));
    }
    std::uint64_t m = 0;
    std::memcpy(&m, p + n - rest, rest);
    return m;
}

} // namespace

std::size_t SeededHash::operator()(std::uint32_t key) const noexcept {
    // splitmix64's finaliser over the seeded key: ids are hashed on every lookup of a decode,
    // where a keyed mix of one word is enough.
    std::uint64_t z = key ^ process_seed().k0;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
}

std::size_t SeededHash::operator()(std::string_view key) const noexcept {
    Sip sip(process_seed());
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t n = key.size(), whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8)
        sip.absorb(load8(p + i));
    sip.absorb(load_tail(p, n) | (std::uint64_t{n} << 56));
    return static_cast<std::size_t>(sip.finish());
}

} // namespace qz
