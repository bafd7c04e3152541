#include "core/output_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz {

namespace {

constexpr std::size_t page = 4096;

#if defined(__linux__)
// From this size on a buffer is mapped by itself; below it the allocator serves it faster.
constexpr std::size_t mapped_from = std::size_t{1} << 20;

std::size_t whole_pages(std::size_t size) {
    return (size + page - 1) & ~(page - 1);
}

// A text is written once, front to back, into fresh memory: faulting it in by 2 MiB pages
// rather than 4 KiB ones takes a good share of the writing time off a large one. The advice is
// a hint; where it is not taken nothing changes.
void advise(char* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    madvise(data, size, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
#endif

} // namespace

void OutputBuffer::grow(std::size_t capacity, std::size_t keep) {
    keep = std::min(keep, block_.size());
#if defined(__linux__)
    if (capacity >= mapped_from) {
        capacity = whole_pages(capacity);
        if (block_.mapped()) {
            if (!block_.remap(capacity)) throw std::bad_alloc();
        } else {
            void* at =
                mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED) throw std::bad_alloc();
            MemoryBlock mapped(at, capacity, true);
            if (keep != 0) std::memcpy(at, block_.data(), keep);
            block_ = std::move(mapped);
        }
        advise(data(), capacity);
        return;
    }
#endif
    void* at = std::malloc(capacity == 0 ? 1 : capacity);
    if (at == nullptr) throw std::bad_alloc();
    MemoryBlock heap(at, capacity, false);
    if (keep != 0) std::memcpy(at, block_.data(), keep);
    block_ = std::move(heap);
}

void OutputBuffer::trim(std::size_t most) noexcept {
    if (block_.size() <= most) return;
    // Shrinking a mapping keeps it where it is.
    const std::size_t kept = most & ~(page - 1);
    if (kept != 0 && block_.remap(kept)) return;
    block_.release();
}

} // namespace qz
