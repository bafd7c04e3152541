#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qz {

// A file read front to back through a fixed 8192-byte buffer. Closed when destroyed.
class BufferedFile {
  public:
    static constexpr std::size_t buffer_size = 8192;

    static Result<BufferedFile> open(const std::string& path);

    BufferedFile(BufferedFile&& other) noexcept;
    BufferedFile& operator=(BufferedFile&& other) noexcept;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    ~BufferedFile();

    // Fills `out` completely, or fails with "failed to fill whole buffer" at the end of data.
    // Inline for the common case of a small value already in the buffer.
    Status read_exact(void* out, std::size_t size) {
        if (end_ - begin_ < size) return read_exact_refilling(out, size);
        std::memcpy(out, buffer_.data() + begin_, size);
        begin_ += size;
        position_ += size;
        return {};
    }
    // Reads what is there, up to `size` bytes; 0 at the end of the file.
    Result<std::size_t> read_some(void* out, std::size_t size);

    // Bytes consumed so far.
    std::uint64_t position() const noexcept { return position_; }
    // Bytes left before the end of the file as it was when opened: the bound for any count
    // read from the data before storage is reserved for it.
    std::uint64_t remaining() const noexcept { return size_ > position_ ? size_ - position_ : 0; }

  private:
    BufferedFile(int fd, std::uint64_t size);
    Result<std::size_t> fill();
    Status read_exact_refilling(void* out, std::size_t size);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

} // namespace qz
