#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace qz {

// The bytes of a file or of memory, for a decoder that reads them front to back once.
//
// A regular file of up to `whole_file_limit` bytes is read in one call, so that a decoder
// checks bounds once per record against one buffer instead of copying value by value out of a
// small one. A larger file, a pipe or a device is read through a window that slides forward as
// the decoder asks for more: nothing is held beyond the data or the window, and a source that
// never ends fails where the data stops making sense.
class ByteSource {
  public:
    static constexpr std::size_t whole_file_limit = std::size_t{1} << 20;
    static constexpr std::size_t stream_window = std::size_t{64} << 10;

    static Result<ByteSource> open(const std::string& path);
    // Bytes in memory, which must outlive the source.
    explicit ByteSource(std::span<const std::uint8_t> bytes) noexcept;

    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&& other) noexcept;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource();

    // Whether `n` bytes follow without reading more: the one check a record of at most `n`
    // bytes needs.
    bool has(std::size_t n) const noexcept { return static_cast<std::size_t>(end_ - at_) >= n; }
    // Makes `n` bytes readable; fails with "failed to fill whole buffer" when the data ends
    // first, or with the error of the read.
    Status need(std::size_t n) {
        if (has(n)) return {};
        return refill(n);
    }

    // Unchecked reads: the caller has made the bytes readable.
    const std::uint8_t* take(std::size_t n) noexcept {
        const std::uint8_t* at = at_;
        at_ += n;
        return at;
    }
    template <class T> T take() noexcept {
        T value;
        std::memcpy(&value, take(sizeof value), sizeof value); // little-endian, as is the host
        return value;
    }

    // Bytes consumed so far.
    std::uint64_t offset() const noexcept {
        return consumed_ + static_cast<std::uint64_t>(at_ - window_);
    }
    // Bytes left before the end: of the memory, of a file as it was sized when opened, or
    // what the window holds of a stream. The bound for any count read from the data before
    // storage is reserved for it.
    std::uint64_t remaining() const noexcept;

  private:
    ByteSource(int fd, std::uint64_t size, std::size_t capacity);
    Status refill(std::size_t n);

    int fd_ = -1;
    // Size of the file when opened; 0 for a stream, whose end is known only when met.
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    // Bytes consumed before the start of the window.
    std::uint64_t consumed_ = 0;
    const std::uint8_t* window_ = nullptr;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool exhausted_ = true;
};

} // namespace qz
