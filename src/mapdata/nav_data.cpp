/*
 * Implements NavData's reads over either one span held in memory or pieces pulled from an inflate
 * stream. Every read walks the current piece `piece_` from offset `at_`. When a piece is used up,
 * advance() pulls the next one, charges the stop poll, and updates `looked_at_` and `all_zero_`.
 * fill() turns the end of data into an eof error for reads that need bytes, while run() and
 * drain() take the end as an empty result.
 */
#include "mapdata/nav_data.hpp"

#include <algorithm>
#include <cstring>

namespace qz {

namespace {

bool all_zero(std::span<const std::uint8_t> bytes) noexcept {
    // Compares the bytes with themselves shifted by one: with a zero first byte, all are zero
    // exactly when each equals the next. For {0,0,1}, {0,0} differs from {0,1}, so the result is
    // false.
    return bytes.empty() ||
           (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

} // namespace

// The whole span is one piece, already counted as looked at; with no stream, advance() reports the
// end once it is used up.
NavData::NavData(std::span<const std::uint8_t> data, StopPoll& poll) noexcept
    : poll_(poll), piece_(data), size_(data.size()), looked_at_(data.size()),
      all_zero_(qz::all_zero(data)) {}

NavData::NavData(InflateStream& stream, std::optional<std::uint64_t> size, StopPoll& poll) noexcept
    : stream_(&stream), poll_(poll), size_(size) {}

Result<bool> NavData::advance() {
    if (stream_ == nullptr) return false;
    // A piece inflates in some tens of microseconds: a unit of work for each KiB of the last one.
    if (poll_.stop(1 + piece_.size() / 1024)) return IoError::stopped();
    auto next = stream_->next();
    if (!next) return std::move(next).error();
    piece_ = *next;
    at_ = 0;
    looked_at_ += piece_.size();
    // Once a nonzero byte is seen, later pieces are no longer scanned.
    if (all_zero_) all_zero_ = qz::all_zero(piece_);
    return !piece_.empty();
}

Status NavData::fill() {
    if (at_ < piece_.size()) return {};
    auto more = advance();
    if (!more) return std::move(more).error();
    if (!*more) return IoError::eof();
    return {};
}

Status NavData::read(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        if (Status filled = fill(); !filled) return filled;
        const std::size_t k = std::min(n, piece_.size() - at_);
        std::memcpy(out, piece_.data() + at_, k);
        at_ += k;
        out += k;
        n -= k;
    }
    return {};
}

Result<std::span<const std::uint8_t>> NavData::run(std::uint64_t count, std::size_t size) {
    if (at_ == piece_.size()) {
        auto more = advance();
        if (!more) return std::move(more).error();
    }
    // For a 100-byte piece with `at_` at 90 and 14-byte records, this gives 0, and the caller
    // reads the straddling record itself.
    const std::size_t n = static_cast<std::size_t>(
        std::min({count, most_run, std::uint64_t{(piece_.size() - at_) / size}}));
    if (poll_.stop(n)) return IoError::stopped();
    const auto records = piece_.subspan(at_, n * size);
    at_ += n * size;
    return records;
}

Status NavData::skip(std::uint64_t n) {
    while (n > 0) {
        if (Status filled = fill(); !filled) return filled;
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, piece_.size() - at_));
        at_ += k;
        n -= k;
    }
    return {};
}

Result<std::string> NavData::take_bytes(std::size_t n) {
    std::string out;
    // room_for caps the reservation at the bytes left when the size is known.
    out.reserve(static_cast<std::size_t>(room_for(n, 1)));
    while (out.size() < n) {
        if (Status filled = fill(); !filled) return std::move(filled).error();
        const std::size_t k = std::min(n - out.size(), piece_.size() - at_);
        out.append(reinterpret_cast<const char*>(piece_.data() + at_), k);
        at_ += k;
    }
    return out;
}

Status NavData::drain() {
    while (true) {
        // Marks the piece consumed so that position() stays correct as pieces pass.
        at_ = piece_.size();
        auto more = advance();
        if (!more) return std::move(more).error();
        if (!*more) return {};
    }
}

bool NavData::may_hold(std::uint64_t count, std::size_t size) const noexcept {
    return !size_ || count <= (*size_ - position()) / size;
}

std::uint64_t NavData::room_for(std::uint64_t count, std::size_t size) const noexcept {
    return size_ ? std::min<std::uint64_t>(count, (*size_ - position()) / size) : count;
}

} // namespace qz
