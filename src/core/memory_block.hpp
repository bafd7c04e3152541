#pragma once

#include <cstddef>
#include <utility>

namespace qz {

// Memory with one owner: from the heap (std::malloc or std::calloc), or mapped from the system
// by itself. It goes back the way it came when its owner releases it or ends; moving hands it
// over.
class MemoryBlock {
  public:
    MemoryBlock() noexcept = default;
    // Takes over `data`, `size` bytes, mapped when `mapped` and from the heap otherwise.
    MemoryBlock(void* data, std::size_t size, bool mapped) noexcept
        : data_(data), size_(size), mapped_(mapped) {}
    MemoryBlock(MemoryBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          mapped_(std::exchange(other.mapped_, false)) {}
    MemoryBlock& operator=(MemoryBlock&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            mapped_ = std::exchange(other.mapped_, false);
        }
        return *this;
    }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock() { release(); }

    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool mapped() const noexcept { return mapped_; }

    // Makes a mapped block `size` bytes, a whole number of pages, keeping what it holds up to
    // there: it grows in place where the system can and moves where it must, and shrinks in
    // place. False, the block unchanged, where the system gives no room or cannot remap.
    bool remap(std::size_t size) noexcept;
    void release() noexcept;

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace qz
