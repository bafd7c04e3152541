#pragma once

#include <cstddef>
#include <utility>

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
    OutputBuffer() noexcept = default;
    OutputBuffer(OutputBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, false)) {}
    OutputBuffer& operator=(OutputBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            capacity_ = std::exchange(other.capacity_, 0);
            mapped_ = std::exchange(other.mapped_, false);
        }
        return *this;
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { release(); }

    char* data() const noexcept { return data_; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Room for at least `capacity` bytes, of which the first `keep` are kept. Throws
    // std::bad_alloc when the memory cannot be had.
    void grow(std::size_t capacity, std::size_t keep);
    // Gives back the memory beyond the first `most` bytes, all of it for a small buffer that
    // cannot be cut: what a buffer kept between texts may hold.
    void trim(std::size_t most) noexcept;
    // Gives all the memory back.
    void release() noexcept;

  private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    // Mapped by itself rather than taken from the allocator.
    bool mapped_ = false;
};

} // namespace qz
