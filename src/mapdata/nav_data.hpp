#pragma once

#include "core/inflate.hpp"
#include "core/result.hpp"
#include "core/stop.hpp"
#include "mapdata/byte_cursor.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qz {

// The data of a navigation file, read front to back: either inflated as the reads need it, or
// held in memory already. Reads past its end fail with "failed to fill whole buffer"; a broken
// stream fails with its own error, at that read and at every one after. Its reads count their
// work on `poll`, and fail with the stopped error once the call must end: a small stream may
// inflate to far more data than any graph holds.
class NavData {
  public:
    NavData(std::span<const std::uint8_t> data, StopPoll& poll) noexcept;
    // `size` is the size of the inflated data when an earlier pass over the stream found it.
    NavData(InflateStream& stream, std::optional<std::uint64_t> size, StopPoll& poll) noexcept;

    Status read(std::uint8_t* out, std::size_t n);
    // As many of `count` records of `size` bytes as lie whole in the bytes at hand, taken, up to
    // `most_run` of them; none when the next record starts in one piece and ends in the next
    // (read() it), or when the data has ended.
    Result<std::span<const std::uint8_t>> run(std::uint64_t count, std::size_t size);
    // A little-endian number.
    template <class T> Result<T> take();
    Status skip(std::uint64_t n);
    // The next `n` bytes, as they are. Room for them is made at once unless the data is known
    // to be shorter: a caller that does not know its size bounds `n` itself.
    Result<std::string> take_bytes(std::size_t n);
    // Passes over the rest of the data, to the end of the stream.
    Status drain();

    // False when the data is known to be too short for `count` records of `size` bytes.
    bool may_hold(std::uint64_t count, std::size_t size) const noexcept;
    // How many of `count` records of `size` bytes the rest of the data can hold: all of them
    // when its size is not known.
    std::uint64_t room_for(std::uint64_t count, std::size_t size) const noexcept;

    // The bytes of data looked at so far, and whether each of them was zero: after drain(),
    // the whole data.
    std::uint64_t looked_at() const noexcept { return looked_at_; }
    bool all_zero() const noexcept { return all_zero_; }

    static constexpr std::uint64_t most_run = 4096;

  private:
    std::uint64_t position() const noexcept { return looked_at_ - (piece_.size() - at_); }
    // Makes the next piece current; false at the end of the data.
    Result<bool> advance();
    // Makes sure bytes are at hand; fails at the end of the data.
    Status fill();

    InflateStream* stream_ = nullptr;
    StopPoll& poll_;
    std::span<const std::uint8_t> piece_;
    std::size_t at_ = 0;
    std::optional<std::uint64_t> size_;
    std::uint64_t looked_at_ = 0;
    bool all_zero_ = true;
};

template <class T> Result<T> NavData::take() {
    std::uint8_t bytes[sizeof(T)];
    if (Status read_all = read(bytes, sizeof bytes); !read_all) return std::move(read_all).error();
    return ByteCursor(bytes, sizeof bytes).take<T>();
}

} // namespace qz
