#include "core/inflate.hpp"

#include <algorithm>
#include <new>

namespace qz {

namespace {

// zlib is fed at most this much input a call.
constexpr std::size_t input_buffer_size = 32768;
// Large enough that a call does real work, small enough to stay in the cache while the reader
// looks at it.
constexpr std::size_t window_size = 65536;

IoError corrupt() {
    return {ErrorKind::InvalidInput, "corrupt deflate stream"};
}

} // namespace

InflateStream::InflateStream(std::span<const std::uint8_t> input)
    : input_(input), window_(std::make_unique_for_overwrite<std::uint8_t[]>(window_size)) {
    if (inflateInit(&zs_) != Z_OK) throw std::bad_alloc();
}

InflateStream::~InflateStream() {
    inflateEnd(&zs_);
}

Result<std::span<const std::uint8_t>> InflateStream::next() {
    if (state_ == State::Failed) return corrupt();
    if (state_ == State::Ended) return std::span<const std::uint8_t>{};
    while (true) {
        if (zs_.avail_in == 0 && fed_ < input_.size()) {
            const std::size_t n = std::min(input_buffer_size, input_.size() - fed_);
            zs_.next_in = const_cast<Bytef*>(input_.data() + fed_);
            zs_.avail_in = static_cast<uInt>(n);
            fed_ += n;
        }
        zs_.next_out = window_.get();
        zs_.avail_out = static_cast<uInt>(window_size);
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        const std::span<const std::uint8_t> piece(window_.get(), window_size - zs_.avail_out);
        switch (rc) {
        case Z_STREAM_END:
            state_ = State::Ended;
            return piece;
        case Z_OK:
            if (!piece.empty()) return piece;
            continue;
        case Z_BUF_ERROR:
            // No progress was possible for want of input. With every byte fed, the stream was
            // cut short.
            if (zs_.avail_in != 0) break;
            if (fed_ < input_.size()) continue;
            state_ = State::Ended;
            return piece;
        case Z_MEM_ERROR:
            throw std::bad_alloc();
        default:
            break;
        }
        state_ = State::Failed;
        return corrupt();
    }
}

} // namespace qz
