/*
 * Backs ByteSource with either memory or a descriptor. open sizes the buffer from the file size.
 * refill moves the unread bytes to the front and reads behind them until the request is met. A
 * memory source starts exhausted, so any refill of it fails at once with end of data and never
 * touches the null buffer.
 */
#include "core/byte_source.hpp"

#include "core/file.hpp"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace qz {

ByteSource::ByteSource(std::span<const std::uint8_t> bytes) noexcept
    : size_(bytes.size()), window_(bytes.data()), at_(bytes.data()),
      end_(bytes.data() + bytes.size()) {}

ByteSource::ByteSource(int fd, std::uint64_t size, std::size_t capacity)
    : fd_(fd), size_(size), buffer_(new std::uint8_t[capacity]), capacity_(capacity),
      window_(buffer_.get()), at_(buffer_.get()), end_(buffer_.get()), exhausted_(false) {}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_), consumed_(other.consumed_), window_(other.window_),
      at_(other.at_), end_(other.end_), exhausted_(other.exhausted_) {}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        buffer_ = std::move(other.buffer_);
        capacity_ = other.capacity_;
        consumed_ = other.consumed_;
        window_ = other.window_;
        at_ = other.at_;
        end_ = other.end_;
        exhausted_ = other.exhausted_;
    }
    return *this;
}

ByteSource::~ByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<ByteSource> ByteSource::open(const std::string& path) {
    auto opened = open_for_reading(path);
    if (!opened) return std::move(opened).error();
    const std::uint64_t size = opened->size;
    // One byte more than the file holds, so that a file read whole meets its end in the same
    // read unless it has grown.
    const std::size_t capacity =
        size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, whole_file_limit))
                 : stream_window;
    return ByteSource(opened->fd, size, std::max(capacity, stream_window));
}

std::uint64_t ByteSource::remaining() const noexcept {
    // For a file that grew, the window may hold more than its opening size implies, so the larger
    // count wins; for a stream size_ is 0 and only the window counts.
    const std::uint64_t in_window = static_cast<std::uint64_t>(end_ - at_);
    const std::uint64_t at = offset();
    return std::max(in_window, size_ > at ? size_ - at : 0);
}

Status ByteSource::refill(std::size_t n) {
    // A request larger than the buffer could never be met, so it fails without reading.
    if (exhausted_ || n > capacity_) return IoError::eof();
    // The unread rest moves to the front, and the window fills behind it.
    const std::size_t kept = static_cast<std::size_t>(end_ - at_);
    // Counting the skipped bytes into consumed_ keeps offset() the same across the move.
    consumed_ += static_cast<std::uint64_t>(at_ - window_);
    std::memmove(buffer_.get(), at_, kept);
    window_ = at_ = buffer_.get();
    std::size_t filled = kept;
    while (filled < n) {
        // Each read asks for all the free room, not just the n bytes, so later needs are met
        // without another call.
        auto got = read_from(fd_, buffer_.get() + filled, capacity_ - filled);
        if (!got) {
            // On a failed read, the bytes gathered so far stay readable.
            end_ = buffer_.get() + filled;
            return std::move(got).error();
        }
        if (*got == 0) {
            // End of data: later refills fail at once without reading the descriptor again.
            exhausted_ = true;
            break;
        }
        filled += *got;
    }
    end_ = buffer_.get() + filled;
    if (filled < n) return IoError::eof();
    return {};
}

} // namespace qz
