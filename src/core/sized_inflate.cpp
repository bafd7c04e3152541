#include "core/sized_inflate.hpp"

#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/zlib_stream.hpp"

#include <algorithm>
#include <new>
#include <optional>

namespace qz {

namespace {

// Real files inflate to well under this many times their compressed size; the output of a
// stream that goes further is not held whole.
constexpr std::size_t plausible_ratio = 16;
// Held whole in any case: harmless to commit, and no second inflate for what fits.
constexpr std::size_t always_held = std::size_t{4} << 20;
// The window of a stream that is not held whole.
constexpr std::size_t window_size = std::size_t{128} << 10;
// The most output one call of the decompressor makes: between calls the inflate asks whether
// it must stop, since a small stream can take seconds to inflate whole.
constexpr std::size_t output_per_call = std::size_t{1} << 20;

IoError out_of_memory(std::size_t bytes) {
    return {ErrorKind::OutOfMemory,
            str_cat("cannot allocate ", bytes, " bytes for the inflated object data")};
}

IoError decompressor_out_of_memory() {
    return {ErrorKind::OutOfMemory, "deflate decompression error: out of memory"};
}

// The first buffer fits what real files inflate to, so they are inflated into it in one call;
// a stream that goes beyond it earns each doubling with the output it has produced.
std::size_t first_capacity(std::size_t input_size, std::uint32_t size) {
    const std::size_t guess = std::max<std::size_t>(input_size, std::size_t{1} << 12) * 16;
    return std::min<std::size_t>(size, guess);
}

std::size_t most_held(std::size_t input_size, std::uint32_t size) {
    return std::min<std::size_t>(size, std::max(always_held, input_size * plausible_ratio));
}

// The error a status of zlib's stands for, if any.
std::optional<IoError> failure(int rc) {
    switch (rc) {
    case Z_OK:
    case Z_BUF_ERROR:
    case Z_STREAM_END:
        return std::nullopt;
    case Z_NEED_DICT:
        return IoError(ErrorKind::Other, "deflate decompression error: requires a dictionary");
    case Z_MEM_ERROR:
        return decompressor_out_of_memory();
    default:
        return IoError(ErrorKind::Other, "deflate decompression error");
    }
}

// Where the output lands: a buffer that grows as far as output is held whole, and after that
// a window that the rest of the output passes through.
class Output {
  public:
    explicit Output(std::size_t most_held) noexcept : most_held_(most_held) {}

    Status reserve(std::size_t capacity) {
        if (capacity == 0) return {};
        block_.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
        if (!block_) return out_of_memory(capacity);
        capacity_ = capacity;
        return {};
    }
    // Called when the buffer is full.
    Status make_room() {
        at_ = 0;
        if (passing_) return {};
        if (capacity_ < most_held_) {
            const std::size_t grown = std::min(most_held_, capacity_ * 2);
            at_ = capacity_;
            return resize(grown) ? Status() : Status(out_of_memory(grown));
        }
        passing_ = true;
        // Should the block not shrink, it serves as it is.
        resize(window_size);
        return {};
    }

    std::uint8_t* next() const noexcept { return block_.get() + at_; }
    std::size_t room() const noexcept { return capacity_ - at_; }
    void wrote(std::size_t n) noexcept { at_ += n; }
    bool passing() const noexcept { return passing_; }
    std::size_t capacity() const noexcept { return capacity_; }
    Block take() noexcept { return std::move(block_); }

  private:
    bool resize(std::size_t capacity) noexcept {
        auto* moved = static_cast<std::uint8_t*>(std::realloc(block_.get(), capacity));
        if (moved == nullptr) return false;
        static_cast<void>(block_.release());
        block_.reset(moved);
        capacity_ = capacity;
        return true;
    }

    std::size_t most_held_;
    Block block_;
    std::size_t capacity_ = 0;
    std::size_t at_ = 0;
    bool passing_ = false;
};

} // namespace

BitReader SizedInflate::reader() const noexcept {
    if (window_) return BitReader(*window_, declared_, produced_);
    return BitReader({data_.get(), produced_}, declared_);
}

Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t> input, std::uint32_t size) {
    std::unique_ptr<ZlibStream> stream(new (std::nothrow) ZlibStream(input));
    if (!stream || !stream->init()) return decompressor_out_of_memory();
    Output output(most_held(input.size(), size));
    if (Status made = output.reserve(first_capacity(input.size(), size)); !made)
        return std::move(made).error();

    std::uint64_t produced = 0;
    while (true) {
        if (output.room() == 0 && produced < size)
            if (Status made = output.make_room(); !made) return std::move(made).error();
        const auto room = static_cast<std::size_t>(
            std::min<std::uint64_t>({output.room(), size - produced, output_per_call}));
        std::size_t written = 0;
        const int rc = stream->inflate(output.next(), room, Z_FINISH, written);
        output.wrote(written);
        produced += written;
        if (auto failed = failure(rc)) return std::move(*failed);
        if (StopPoll::now()) return IoError::stopped();
        if (rc == Z_STREAM_END) break;
        if (written < room) {
            if (stream->input_used_up()) break; // the stream was cut short
            continue;
        }
        if (produced == size) break; // cut at the declared size
    }

    SizedInflate out;
    out.declared_ = size;
    out.produced_ = static_cast<std::size_t>(produced);
    if (!output.passing()) {
        out.data_ = output.take();
        return out;
    }
    stream->restart();
    const std::size_t capacity = output.capacity();
    out.window_.reset(new (std::nothrow)
                          InflateWindow(std::move(stream), produced, output.take(), capacity));
    if (!out.window_) return out_of_memory(sizeof(InflateWindow));
    return out;
}

} // namespace qz
