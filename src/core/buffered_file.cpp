#include "core/buffered_file.hpp"

#include "core/file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qz {

BufferedFile::BufferedFile(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(buffer_size) {}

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
    if (auto bad = check_path(path)) return *bad;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return IoError::from_os(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return IoError::from_os(code);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return IoError::from_os(EISDIR);
    }
    return BufferedFile(fd, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
}

Result<std::size_t> BufferedFile::fill() {
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n >= 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
            return end_;
        }
        if (errno != EINTR) return IoError::from_os(errno);
    }
}

Result<std::size_t> BufferedFile::read_some(void* out, std::size_t size) {
    if (begin_ == end_) {
        auto filled = fill();
        if (!filled) return filled.error();
    }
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
        if (*n == 0) return IoError::eof();
        dst += *n;
        size -= *n;
    }
    return {};
}

} // namespace qz
