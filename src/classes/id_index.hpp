#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

// Class or enum ids to positions in a list of records: open addressing over the process's seeded
// hash, so that the order of a walk over it is arbitrary and differs from process to process,
// and no file can line its ids up in one run of slots.
class IdIndex {
    static constexpr std::uint32_t free = 0xFFFFFFFF;
    struct Slot {
        std::uint32_t id = 0;
        std::uint32_t position = free;
    };

  public:
    // Room for `count` ids in all without growing again.
    void reserve(std::size_t count);
    std::size_t size() const noexcept { return size_; }

    // The position filed under `id`, or null.
    const std::uint32_t* find(std::uint32_t id) const noexcept {
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[slot_of(id)];
        return slot.position != free ? &slot.position : nullptr;
    }
    // The position filed under `id`; `position` is filed first when the id is new. Positions
    // are below 0xFFFFFFFF.
    std::uint32_t find_or_add(std::uint32_t id, std::uint32_t position);

    // The filed positions, in slot order.
    class Iterator {
      public:
        std::uint32_t operator*() const noexcept { return at_->position; }
        Iterator& operator++() noexcept {
            ++at_;
            skip_free();
            return *this;
        }
        bool operator==(const Iterator& other) const noexcept { return at_ == other.at_; }

      private:
        friend class IdIndex;
        Iterator(const Slot* at, const Slot* end) noexcept : at_(at), end_(end) { skip_free(); }
        void skip_free() noexcept {
            while (at_ != end_ && at_->position == free)
                ++at_;
        }
        const Slot* at_;
        const Slot* end_;
    };
    Iterator begin() const noexcept { return {slots_.data(), slots_.data() + slots_.size()}; }
    Iterator end() const noexcept {
        return {slots_.data() + slots_.size(), slots_.data() + slots_.size()};
    }

  private:
    // The slot that holds `id`, or the free slot where it would go.
    std::size_t slot_of(std::uint32_t id) const noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(hash(id)) & mask;
        while (slots_[i].position != free && slots_[i].id != id)
            i = (i + 1) & mask;
        return i;
    }
    std::uint64_t hash(std::uint32_t id) const noexcept;
    void rehash(std::size_t slots);

    std::size_t size_ = 0;
    std::vector<Slot> slots_;
};

} // namespace qz
