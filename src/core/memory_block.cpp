/*
 * Gives a block's memory back the way it came, by munmap or std::free, and resizes mappings with
 * mremap, which only Linux has.
 */
#include "core/memory_block.hpp"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz {

bool MemoryBlock::remap(std::size_t size) noexcept {
#if defined(__linux__)
    if (!mapped_) return false;
    // MREMAP_MAYMOVE lets the system move the mapping, so data_ takes the address returned.
    void* at = mremap(data_, size_, size, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) return false;
    data_ = at;
    size_ = size;
    return true;
#else
    (void)size;
    return false;
#endif
}

void MemoryBlock::release() noexcept {
    if (data_ == nullptr) return;
#if defined(__linux__)
    if (mapped_)
        munmap(data_, size_);
    else
#endif
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

} // namespace qz
