#pragma once

#include "core/zeroed_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qz {

// The lists of every record of one kind in a definition set (the fields of all classes, the
// options of all enums), each list one contiguous run inside a few large blocks. A run never
// moves once made, so records can point at theirs, and the whole set is released block by
// block instead of list by list.
template <class T> class RecordBlocks {
  public:
    // A run of `count` new records, default-made.
    std::span<T> append(std::size_t count) {
        if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < count) {
            // Blocks grow with the set, so a small set stays small and a large one takes few.
            const std::size_t next = std::clamp<std::size_t>(total_, first_block, last_block);
            blocks_.emplace_back(std::max(next, count));
        }
        Block& block = blocks_.back();
        T* start = block.data() + block.size;
        std::uninitialized_value_construct_n(start, count);
        block.size += count;
        total_ += count;
        return {start, count};
    }

    // A run holding the records of `list`, moved.
    std::span<T> append_moved(std::vector<T>& list) {
        std::span<T> run = append(list.size());
        std::move(list.begin(), list.end(), run.begin());
        return run;
    }

  private:
    static constexpr std::size_t first_block = 64;
    static constexpr std::size_t last_block = std::size_t{1} << 16;

    // Room for `capacity` records, of which the first `size` are made. A large set's blocks
    // take megabytes each and are written front to back once: they come as fresh pages.
    struct Block {
        static_assert(alignof(T) <= alignof(std::max_align_t));

        explicit Block(std::size_t room)
            : memory(room > std::size_t(-1) / sizeof(T) ? throw std::bad_alloc()
                                                        : room * sizeof(T)),
              capacity(memory.size() / sizeof(T)) {}
        Block(Block&& other) noexcept
            : memory(std::move(other.memory)), capacity(std::exchange(other.capacity, 0)),
              size(std::exchange(other.size, 0)) {}
        Block& operator=(Block&&) = delete;
        ~Block() { std::destroy_n(data(), size); }

        T* data() noexcept { return static_cast<T*>(memory.data()); }

        ZeroedMemory memory;
        std::size_t capacity;
        std::size_t size = 0;
    };

    // Each block is made once and never grows past its capacity, so nothing in it moves.
    std::vector<Block> blocks_;
    std::size_t total_ = 0;
};

} // namespace qz
