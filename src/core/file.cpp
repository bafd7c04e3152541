#include "core/file.hpp"

#include "core/stop.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qz {

namespace {

// The most one read(2) of a whole file asks for: a read from a regular file is not broken off
// by a signal, and reading a gigabyte takes a good part of a second.
constexpr std::size_t read_per_call = std::size_t{1} << 20;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closing reports late write errors; it is done once, here, when the caller wants them.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

} // namespace

std::optional<IoError> check_path(const std::string& path) {
    if (path.find('\0') == std::string::npos) return std::nullopt;
    return IoError(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
}

namespace {

// open(2) of an existing entry. A pipe opens once its other end does: a signal interrupting that
// wait is waited through, unless the call must stop.
Result<int> open_existing(const std::string& path, int flags) {
    if (auto bad = check_path(path)) return *bad;
    int opened;
    while ((opened = ::open(path.c_str(), flags | O_CLOEXEC)) < 0) {
        if (errno != EINTR) return IoError::from_os(errno);
        if (StopPoll::now()) return IoError::stopped();
    }
    return opened;
}

} // namespace

Result<OpenedFile> open_for_reading(const std::string& path) {
    auto opened = open_existing(path, O_RDONLY);
    if (!opened) return std::move(opened).error();
    Fd fd(*opened);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return IoError::from_os(errno);
    if (S_ISDIR(st.st_mode)) return IoError::from_os(EISDIR);
    const bool sized = S_ISREG(st.st_mode) && st.st_size > 0;
    return OpenedFile{fd.release(), sized ? static_cast<std::uint64_t>(st.st_size) : 0};
}

Result<std::size_t> read_from(int fd, void* out, std::size_t size) {
    while (true) {
        const ssize_t n = ::read(fd, out, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return IoError::from_os(errno);
        if (StopPoll::now()) return IoError::stopped();
    }
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    std::vector<std::uint8_t> data;
    if (Status read = read_whole_file(path, data); !read) return std::move(read).error();
    return data;
}

namespace {

// Where the reading loop puts the bytes: `room(n, kept)` makes room for `n` bytes in all, keeping
// the first `kept`, and returns where they start; `set_size(n)` keeps the first `n`.
struct VectorRoom {
    std::vector<std::uint8_t>& bytes;
    std::uint8_t* room(std::size_t n, std::size_t) {
        bytes.resize(n);
        return bytes.data();
    }
    void set_size(std::size_t n) { bytes.resize(n); }
};

template <class Room> Status read_file_into(const std::string& path, Room into) {
    into.set_size(0);
    auto opened = open_for_reading(path);
    if (!opened) return std::move(opened).error();
    const Fd fd(opened->fd);
    // The length is a first guess only: the file may change while it is read, and some files
    // report no length at all. One byte more than the guess tells the end apart from a file
    // that grew.
    std::size_t filled = 0;
    std::size_t size = opened->size > 0 ? static_cast<std::size_t>(opened->size) + 1 : 4096;
    std::uint8_t* data = into.room(size, 0);
    while (true) {
        if (filled == size) data = into.room(size *= 2, filled);
        auto n = read_from(fd.get(), data + filled, std::min(size - filled, read_per_call));
        if (!n) {
            into.set_size(0);
            return std::move(n).error();
        }
        if (*n == 0) break;
        filled += *n;
        // A device that never ends (or a slow one) is read for as long as the caller waits.
        if (StopPoll::now()) {
            into.set_size(0);
            return IoError::stopped();
        }
    }
    into.set_size(filled);
    return {};
}

} // namespace

Status read_whole_file(const std::string& path, std::vector<std::uint8_t>& buffer) {
    return read_file_into(path, VectorRoom{buffer});
}

std::uint8_t* FileBytes::room(std::size_t n, std::size_t kept) {
    if (n > capacity_) {
        const std::size_t capacity = std::max(n, capacity_ * 2);
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (kept > 0) std::memcpy(grown.get(), data_.get(), kept);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    size_ = kept;
    return data_.get();
}

Status read_whole_file(const std::string& path, FileBytes& buffer) {
    return read_file_into<FileBytes&>(path, buffer);
}

namespace {

// Writes all of `data`, again after each signal that does not end the call.
Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno != EINTR) return IoError::from_os(errno);
            if (StopPoll::now()) return IoError::stopped();
            continue;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

Status write_new_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (auto bad = check_path(path)) return *bad;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return IoError::from_os(errno);
    // The file is ours alone: one that could not be written whole is removed again.
    Status written = write_all(fd.get(), data, size);
    if (written && fd.close() != 0) written = IoError::from_os(errno);
    if (!written) ::unlink(path.c_str());
    return written;
}

Status write_to_device(const std::string& path, const std::uint8_t* data, std::size_t size) {
    auto opened = open_existing(path, O_WRONLY | O_NOCTTY);
    if (!opened) return std::move(opened).error();
    Fd fd(*opened);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return IoError::from_os(errno);
    if (S_ISREG(st.st_mode)) return IoError::from_os(EEXIST);
    if (Status written = write_all(fd.get(), data, size); !written) return written;
    if (fd.close() != 0) return IoError::from_os(errno);
    return {};
}

std::uint64_t file_size(const std::string& path) {
    struct stat st{};
    if (check_path(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

Result<PathState> path_state(const std::string& path) {
    if (auto bad = check_path(path)) return *bad;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Result<PathState>(PathState::Missing) : IoError::from_os(errno);
    if (S_ISDIR(st.st_mode)) return PathState::Directory;
    return S_ISREG(st.st_mode) ? PathState::File : PathState::Other;
}

} // namespace qz
