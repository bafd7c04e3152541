#pragma once

#include "core/memory_block.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace qz {

// Zero-filled memory for the large tables of a definition set. Where the system offers it, a
// block of some megabytes is mapped at a 2 MiB boundary and advised to be backed by 2 MiB pages
// before it is first touched: a table probed at random then costs a few address translations
// instead of one per 4 KiB, and filling it takes one fault per 2 MiB. The pages come zeroed
// from the system, so nothing writes zeros ahead. Elsewhere it is ordinary zeroed memory.
class ZeroedMemory {
  public:
    ZeroedMemory() = default;
    // At least `size` bytes; a mapped block is rounded up to whole large pages, which are
    // committed only once touched. Throws std::bad_alloc when the memory cannot be had.
    explicit ZeroedMemory(std::size_t size);
    void* data() const noexcept { return block_.data(); }
    // The usable size, which may be more than was asked for.
    std::size_t size() const noexcept { return block_.size(); }

  private:
    MemoryBlock block_;
};

// Records whose all-zero bytes are a valid value, made as zero bytes; the count is fixed.
template <class T> class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) : memory_(bytes_for(count)), count_(count) {}
    ZeroedArray(ZeroedArray&& other) noexcept
        : memory_(std::move(other.memory_)), count_(std::exchange(other.count_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        memory_ = std::move(other.memory_);
        count_ = std::exchange(other.count_, 0);
        return *this;
    }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    T* data() noexcept { return static_cast<T*>(memory_.data()); }
    const T* data() const noexcept { return static_cast<const T*>(memory_.data()); }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + count_; }

  private:
    static std::size_t bytes_for(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return count * sizeof(T);
    }

    ZeroedMemory memory_;
    std::size_t count_ = 0;
};

// A list of plain values that is appended to, in zeroed memory: like a vector, except that
// its room comes as fresh pages (see ZeroedMemory) and is never written ahead.
template <class T> class AppendArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    AppendArray() = default;
    AppendArray(AppendArray&& other) noexcept
        : memory_(std::move(other.memory_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    AppendArray& operator=(AppendArray&& other) noexcept {
        memory_ = std::move(other.memory_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::size_t size() const noexcept { return size_; }
    const T* data() const noexcept { return static_cast<const T*>(memory_.data()); }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }

    // Room for `count` values in all.
    void reserve(std::size_t count) {
        if (count > capacity_) move_to(count);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) grow(1);
        static_cast<T*>(memory_.data())[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (capacity_ - size_ < count) grow(count);
        if (count != 0)
            std::memcpy(static_cast<T*>(memory_.data()) + size_, values, count * sizeof(T));
        size_ += count;
    }

  private:
    void grow(std::size_t more) {
        if (more > std::size_t(-1) / sizeof(T) - size_) throw std::bad_alloc();
        move_to(std::max({size_ + more, 2 * capacity_, std::size_t{16}}));
    }
    void move_to(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        ZeroedMemory bigger(count * sizeof(T));
        if (size_ != 0) std::memcpy(bigger.data(), memory_.data(), size_ * sizeof(T));
        memory_ = std::move(bigger);
        capacity_ = memory_.size() / sizeof(T);
    }

    ZeroedMemory memory_;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace qz
