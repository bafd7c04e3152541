#pragma once

#include "core/memory_block.hpp"

#include <cstddef>

namespace qz {

// The size of the pieces a long text leaves its writer in, on its way into one str: small
// enough that a piece is still in the cache when it is copied on, so that the text needs no
// buffer of its own size, nor the fresh pages of one.
inline constexpr std::size_t text_piece_size = std::size_t{256} << 10;

// Memory for a text written front to back whose size is known only at its end. A large one is
// memory mapped from the system by itself, so that it grows in place without a copy where the
// system can move pages (Linux), and goes back to the system whole when it is released or
// trimmed, instead of staying with the allocator.
class OutputBuffer {
  public:
    char* data() const noexcept { return static_cast<char*>(block_.data()); }
    std::size_t capacity() const noexcept { return block_.size(); }

    // Room for at least `capacity` bytes, of which the first `keep` are kept. Throws
    // std::bad_alloc when the memory cannot be had.
    void grow(std::size_t capacity, std::size_t keep);
    // Gives back the memory beyond the first `most` bytes, all of it for a small buffer that
    // cannot be cut: what a buffer kept between texts may hold.
    void trim(std::size_t most) noexcept;
    // Gives all the memory back.
    void release() noexcept { block_.release(); }

  private:
    MemoryBlock block_;
};

} // namespace qz
