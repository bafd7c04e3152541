/*
 * Writes each fuzz input to one file per process and tag, for readers that need a path. The path
 * is fixed in the constructor, each write replaces the contents, and the destructor unlinks it.
 */
#include "input_file.hpp"

#include "check.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qz::fuzz {

namespace {
std::string directory() {
    // /dev/shm is chosen when writable, then a non-empty TMPDIR, then /tmp.
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}
} // namespace

InputFile::InputFile(std::string_view tag)
    : path_(directory() + "/qzfuzz-" + std::string(tag) + "-" + std::to_string(getpid())) {}

InputFile::~InputFile() {
    unlink(path_.c_str());
}

const std::string& InputFile::write(const std::uint8_t* data, std::size_t size) {
    // O_TRUNC drops the previous input; 0600 keeps the file to this user.
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot create the input file");
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A write interrupted by a signal is retried, and partial writes loop; a return of zero
        // aborts like an error.
        if (n < 0 && errno == EINTR) continue;
        FUZZ_CHECK(n > 0, "cannot write the input file");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    close(fd);
    return path_;
}

} // namespace qz::fuzz
