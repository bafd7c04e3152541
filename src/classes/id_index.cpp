/*
 * Implements IdIndex growth and insertion. Table sizes are powers of two from 16 up, and slots_for
 * keeps the load at or below 7/10. rehash re-probes every filed slot into a fresh table.
 */
#include "classes/id_index.hpp"

#include "core/seeded_hash.hpp"

#include <algorithm>
#include <bit>

namespace qz {

namespace {

// Slots for `count` ids at a load of at most 7/10.
std::size_t slots_for(std::size_t count) {
    // Example: 100 ids need 100 + 42 + 1 = 143 slots, rounded up to 256.
    return std::bit_ceil(std::max<std::size_t>(16, count + count * 3 / 7 + 1));
}

} // namespace

std::uint64_t IdIndex::hash(std::uint32_t id) const noexcept {
    return SeededHash{}(id);
}

void IdIndex::rehash(std::size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    for (const Slot& slot : old)
        if (slot.position != free) slots_[slot_of(slot.id)] = slot;
}

void IdIndex::reserve(std::size_t count) {
    const std::size_t wanted = slots_for(count);
    if (wanted > slots_.size()) rehash(wanted);
}

std::uint32_t IdIndex::find_or_add(std::uint32_t id, std::uint32_t position) {
    if (slots_for(size_ + 1) > slots_.size()) rehash(slots_for(2 * size_ + 1));
    Slot& slot = slots_[slot_of(id)];
    // A known id keeps its first position, and the new `position` is ignored.
    if (slot.position != free) return slot.position;
    slot = {id, position};
    ++size_;
    return position;
}

} // namespace qz
