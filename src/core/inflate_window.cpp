#include "core/inflate_window.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qz {

namespace {

// Kept before the byte a reader asks for: a decoder steps back to the start of the record it
// is in, a few bytes behind what it last read.
constexpr std::uint64_t keep_back = 4096;

} // namespace

InflateWindow::InflateWindow(std::unique_ptr<ZlibStream> stream, std::uint64_t length, Block block,
                             std::size_t capacity) noexcept
    : stream_(std::move(stream)), length_(length), block_(std::move(block)), capacity_(capacity) {}

BitReader::Source::Window InflateWindow::reach(std::uint64_t first, std::uint64_t count) {
    if (first < origin_) {
        stream_->restart();
        origin_ = 0;
        held_ = 0;
    }
    const std::uint64_t keep = first > keep_back ? first - keep_back : 0;
    const std::uint64_t end = std::min(length_, first + std::min(count, length_));
    while (origin_ + held_ < end) {
        if (origin_ < keep) {
            const std::size_t drop =
                static_cast<std::size_t>(std::min<std::uint64_t>(keep - origin_, held_));
            std::memmove(block_.get(), block_.get() + drop, held_ - drop);
            held_ -= drop;
            origin_ += drop;
        }
        if (held_ == capacity_) break; // as many as the window has room for
        fill();
    }
    return {block_.get(), origin_, held_};
}

void InflateWindow::fill() {
    const auto room = static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity_ - held_, length_ - (origin_ + held_)));
    while (true) {
        std::size_t written = 0;
        const int rc = stream_->inflate(block_.get() + held_, room, Z_NO_FLUSH, written);
        held_ += written;
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        // A unit of work for each 256 bytes made, and a whole interval for a call that takes in
        // its most input and makes nothing.
        if (poll_.stop(written > 0 ? written / 256 + 1 : StopPoll::interval)) throw CallStopped();
        if (written > 0) return;
        // Input taken without output (a header, an empty block); anything else means the
        // stream did not inflate as it did the first time.
        if (rc != Z_OK)
            throw std::logic_error("a zlib stream inflated differently the second time");
    }
}

} // namespace qz
