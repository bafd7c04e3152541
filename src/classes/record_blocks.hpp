#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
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
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < count) {
            // Blocks grow with the set, so a small set stays small and a large one takes few.
            const std::size_t next = std::clamp<std::size_t>(total_, first_block, last_block);
            blocks_.emplace_back().reserve(std::max(next, count));
        }
        std::vector<T>& block = blocks_.back();
        const std::size_t start = block.size();
        block.resize(start + count);
        total_ += count;
        return {block.data() + start, count};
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

    // Each block is reserved once and never grows past its capacity, so nothing in it moves.
    std::vector<std::vector<T>> blocks_;
    std::size_t total_ = 0;
};

} // namespace qz
