/*
 * Reads a file front to back through one buffer of buffer_size bytes. open takes the descriptor
 * and size from open_for_reading. read_some hands out what the buffer holds and refills it only
 * once it is empty, and read_exact_refilling loops over read_some until the request is met.
 * position_ counts every byte handed out across refills, while begin_ and end_ mark the unread
 * part of the buffer. The object owns its descriptor: moving hands it over, and destruction closes
 * it.
 */
#include "core/buffered_file.hpp"

#include "core/file.hpp"

#include <cstring>
#include <unistd.h>
#include <utility>

namespace qz {

BufferedFile::BufferedFile(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(buffer_size) {}

// The moved-from object is left with descriptor -1, so only one of the two ever closes it.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), position_(other.position_),
      buffer_(std::move(other.buffer_)), begin_(other.begin_), end_(other.end_) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        position_ = other.position_;
        buffer_ = std::move(other.buffer_);
        begin_ = other.begin_;
        end_ = other.end_;
    }
    return *this;
}

BufferedFile::~BufferedFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<BufferedFile> BufferedFile::open(const std::string& path) {
    auto opened = open_for_reading(path);
    if (!opened) return std::move(opened).error();
    return BufferedFile(opened->fd, opened->size);
}

Result<std::size_t> BufferedFile::fill() {
    auto n = read_from(fd_, buffer_.data(), buffer_.size());
    if (!n) return std::move(n).error();
    begin_ = 0;
    end_ = *n;
    return end_;
}

Result<std::size_t> BufferedFile::read_some(void* out, std::size_t size) {
    if (begin_ == end_) {
        auto filled = fill();
        if (!filled) return filled.error();
    }
    // A call returns at most what the buffer holds, so it may return fewer bytes than asked even
    // when the file has more.
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, n);
    begin_ += n;
    position_ += n;
    return n;
}

Status BufferedFile::read_exact_refilling(void* out, std::size_t size) {
    auto* dst = static_cast<std::uint8_t*>(out);
    while (size > 0) {
        auto n = read_some(dst, size);
        if (!n) return n.error();
        // A read of zero bytes means the file ended first; the bytes already copied stay in `out`
        // and are counted in position().
        if (*n == 0) return IoError::eof();
        dst += *n;
        size -= *n;
    }
    return {};
}

} // namespace qz
