/*
 * Implements the name table's open-addressing index over a seeded 64-bit hash. The hash's low bits
 * pick a start slot, its high 32 bits are kept as a tag, and linear probing finds the name or the
 * free slot where it would go. Each intern first makes room, growing the power-of-two index before
 * it passes 7/10 full, then appends the name's bytes and end offset and fills the slot. Slots hold
 * only positions, so a rehash moves no name bytes. The batch path hashes and prefetches slots
 * ahead of the probes that use them.
 */
#include "classes/string_table.hpp"

#include "core/seeded_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace qz {

namespace {

constexpr std::size_t min_slots = 16;

// Slots for `count` names at a load of at most 7/10, so that a probe stays short.
std::size_t slots_for(std::size_t count) {
    // Adding 3/7 of the count keeps count/slots at or under 7/10 before rounding up to the power
    // of two that the probe mask needs; e.g. 100 names give 100 + 42 + 1 = 143, rounded to 256.
    return std::bit_ceil(std::max(min_slots, count + count * 3 / 7 + 1));
}

void fetch(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(at);
#else
    (void)at;
#endif
}

} // namespace

StringTable::StringTable(std::uint32_t generation) : generation_(generation) {}

std::uint64_t StringTable::hash(std::string_view text) const noexcept {
    return SeededHash{}(text);
}

std::size_t StringTable::slot_of(std::string_view text, std::uint64_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // The probe always ends, because make_room keeps the index under 7/10 full and so leaves a
    // free slot.
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.index == 0) return i;
        // A differing tag settles a mismatch without touching the held name's bytes.
        if (slot.tag != tag) continue;
        const std::string_view held = at(slot.index - 1);
        // The empty check keeps memcmp from being handed the data pointer of an empty view.
        if (held.size() == text.size() &&
            (text.empty() || std::memcmp(held.data(), text.data(), text.size()) == 0))
            return i;
    }
}

void StringTable::rehash(std::size_t slots) {
    ZeroedArray<Slot> old = std::move(slots_);
    slots_ = ZeroedArray<Slot>(slots);
    const std::size_t mask = slots - 1;
    for (const Slot& slot : old) {
        if (slot.index == 0) continue;
        // The full hash is needed to place a name again; only its upper half is kept.
        std::size_t i = static_cast<std::size_t>(hash(at(slot.index - 1))) & mask;
        while (slots_[i].index != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void StringTable::reserve(std::size_t count, std::size_t bytes) {
    ends_.reserve(ends_.size() + count);
    bytes_.reserve(bytes_.size() + bytes);
    const std::size_t wanted = slots_for(ends_.size() + count);
    if (wanted > slots_.size()) rehash(wanted);
}

void StringTable::make_room(std::size_t count) {
    if (slots_for(ends_.size() + count) > slots_.size())
        rehash(slots_for(2 * ends_.size() + count));
}

std::uint32_t StringTable::add(std::string_view text, std::uint64_t h) {
    Slot& slot = slots_[slot_of(text, h)];
    // A name already held gives back its first position, and nothing is appended.
    if (slot.index != 0) return slot.index;
    // Positions are 1-based in 32 bits, so the table stops at 2^32 - 1 names.
    if (ends_.size() >= 0xFFFFFFFFu) throw std::length_error("string table is full");
    bytes_.append(text.data(), text.size());
    ends_.push_back(bytes_.size());
    slot = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(ends_.size())};
    return slot.index;
}

StringPtr StringTable::intern(std::string_view text) {
    return intern(text, hash(text));
}

std::uint64_t StringTable::prefetch(std::string_view text) const noexcept {
    const std::uint64_t h = hash(text);
    // An empty index has no slot to fetch; the hash is still returned for the later intern.
    if (!slots_.empty()) fetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]);
    return h;
}

StringPtr StringTable::intern(std::string_view text, std::uint64_t hash) {
    make_room(1);
    return {add(text, hash), generation_};
}

void StringTable::intern_each(std::span<const std::string_view> texts) {
    // Each name's slot is fetched `ahead` names before it is needed.
    constexpr std::size_t ahead = 16;
    // Room for the whole batch is made first, so the mask taken below stays valid and no rehash
    // happens inside the loop.
    make_room(texts.size());
    const std::size_t mask = slots_.size() - 1;
    std::uint64_t hashes[ahead];
    const auto start = [&](std::size_t i) {
        hashes[i % ahead] = hash(texts[i]);
        fetch(&slots_[static_cast<std::size_t>(hashes[i % ahead]) & mask]);
    };
    for (std::size_t i = 0; i < std::min(ahead, texts.size()); ++i)
        start(i);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint64_t h = hashes[i % ahead];
        if (i + ahead < texts.size()) start(i + ahead);
        add(texts[i], h);
    }
}

std::optional<StringPtr> StringTable::find(std::string_view text) const noexcept {
    // Before the first intern the index has no slots, and masking with size minus one would be
    // meaningless.
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(text, hash(text))];
    if (slot.index == 0) return std::nullopt;
    return StringPtr{slot.index, generation_};
}

} // namespace qz
