#include "core/output_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz {

namespace {

#if defined(__linux__)
// From this size on a buffer is mapped by itself; below it the allocator serves it faster.
constexpr std::size_t mapped_from = std::size_t{1} << 20;
constexpr std::size_t page = 4096;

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
    keep = std::min(keep, capacity_);
#if defined(__linux__)
    if (capacity >= mapped_from) {
        capacity = whole_pages(capacity);
        void* at = mapped_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                           : mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        char* data = static_cast<char*>(at);
        advise(data, capacity);
        if (!mapped_) {
            if (keep != 0) std::memcpy(data, data_, keep);
            delete[] data_;
        }
        data_ = data;
        capacity_ = capacity;
        mapped_ = true;
        return;
    }
#endif
    char* data = new char[capacity];
    if (keep != 0) std::memcpy(data, data_, keep);
    release();
    data_ = data;
    capacity_ = capacity;
}

void OutputBuffer::trim(std::size_t most) noexcept {
    if (capacity_ <= most) return;
#if defined(__linux__)
    const std::size_t kept = most & ~(page - 1);
    if (mapped_ && kept != 0) {
        // Shrinking in place never moves the mapping and always succeeds.
        munmap(data_ + kept, capacity_ - kept);
        capacity_ = kept;
        return;
    }
#endif
    release();
}

void OutputBuffer::release() noexcept {
#if defined(__linux__)
    if (mapped_) {
        munmap(data_, capacity_);
        data_ = nullptr;
        capacity_ = 0;
        mapped_ = false;
        return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
}

} // namespace qz
