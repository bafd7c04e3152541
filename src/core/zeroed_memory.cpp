#include "core/zeroed_memory.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define QZ_LARGE_PAGES 1
constexpr std::size_t large_page = std::size_t{2} << 20;

// `length` bytes, a whole number of large pages, mapped at a large-page boundary and advised
// to be backed by large pages; null when the system gives none.
void* map_large(std::size_t length) noexcept {
    void* raw = mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + large_page - 1) & ~std::uintptr_t{large_page - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = start + large_page - aligned;
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only a hint: where it is not taken the block is ordinary memory.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}
#endif

} // namespace

ZeroedMemory::ZeroedMemory(std::size_t size) {
    if (size == 0) return;
#ifdef QZ_LARGE_PAGES
    // A table smaller than a large page needs few translations, and rounding it up would
    // waste more than it holds.
    if (size >= large_page && size <= SIZE_MAX - 2 * large_page) {
        const std::size_t length = (size + large_page - 1) & ~(large_page - 1);
        if (void* block = map_large(length)) {
            block_ = MemoryBlock(block, length, true);
            return;
        }
    }
#endif
    void* data = std::calloc(size, 1);
    if (data == nullptr) throw std::bad_alloc();
    block_ = MemoryBlock(data, size, false);
}

} // namespace qz
