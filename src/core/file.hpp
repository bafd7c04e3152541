#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz {

// A path the system would cut short at an embedded NUL byte, and so open some other file,
// gives an invalid-input error.
std::optional<IoError> check_path(const std::string& path);

// A file opened for reading, for a reader that owns and closes `fd`; `size` is the length of a
// regular file, else 0, and only a hint.
struct OpenedFile {
    int fd = -1;
    std::uint64_t size = 0;
};
// Opens `path` for reading; a directory is refused. A wait that a signal interrupts (a named
// pipe with no writer yet) is taken up again, unless the call must stop: then it ends with the
// stopped error.
Result<OpenedFile> open_for_reading(const std::string& path);
// One read(2) of up to `size` bytes, 0 at the end; a signal interrupting the wait for data is
// handled as in `open_for_reading`.
Result<std::size_t> read_from(int fd, void* out, std::size_t size);

// Reads a whole file into memory; the file is closed before this returns.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);
// The same into `buffer`, which is emptied first and keeps its capacity, so a buffer used for
// file after file stops allocating once it has grown to the largest of them.
Status read_whole_file(const std::string& path, std::vector<std::uint8_t>& buffer);

// Bytes that a file is read into. Unlike a vector's, new room is not cleared first: the read
// writes every byte that is kept.
class FileBytes {
  public:
    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Room for `n` bytes in all, of which the first `kept` stay and the rest are unset; where
    // they start. Throws std::bad_alloc.
    std::uint8_t* room(std::size_t n, std::size_t kept);
    // Keeps the first `n` bytes (`n` at most what room was made for).
    void set_size(std::size_t n) noexcept { size_ = n; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
// The same into bytes that keep their capacity.
Status read_whole_file(const std::string& path, FileBytes& buffer);

// Creates `path` exclusively and writes `data` to it: an existing file, even one that appeared
// a moment ago, is never opened for writing. A file that could not be written whole is removed.
Status write_new_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// Writes `data` into the entry at `path` that is neither a regular file nor a directory (a
// device, a named pipe), opened as it is: never created, truncated or removed. A regular file
// found there instead is refused with already-exists and left as it is. A wait for the other end
// that a signal interrupts ends with the stopped error when the call must stop.
Status write_to_device(const std::string& path, const std::uint8_t* data, std::size_t size);

// The size of the file at `path` when it is a regular file, else 0: a hint, not a promise.
std::uint64_t file_size(const std::string& path);

// What `path` names, links followed: `Other` is anything that exists and is neither a regular
// file nor a directory. A failure to tell, other than the path's absence, is that error.
enum class PathState { Missing, Directory, File, Other };
Result<PathState> path_state(const std::string& path);

} // namespace qz
