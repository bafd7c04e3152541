#include "core/sized_inflate.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace qz {

namespace {

class Stream {
  public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (ready_) inflateEnd(&z_);
    }
    bool init() { return ready_ = inflateInit(&z_) == Z_OK; }
    z_stream& z() noexcept { return z_; }

  private:
    z_stream z_{};
    bool ready_ = false;
};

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

} // namespace

Result<SizedInflate> inflate_to_size(std::span<const std::uint8_t> input, std::uint32_t size) {
    SizedInflate out;
    out.declared_ = size;
    Stream stream;
    if (!stream.init()) return decompressor_out_of_memory();
    z_stream& zs = stream.z();

    std::size_t capacity = first_capacity(input.size(), size);
    if (capacity > 0) {
        out.data_.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
        if (!out.data_) return out_of_memory(capacity);
    }
    // zlib refuses a null output pointer even when there is no room to write.
    std::uint8_t no_room = 0;
    std::size_t fed = 0;
    while (true) {
        if (zs.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min<std::size_t>(input.size() - fed, UINT_MAX);
            zs.next_in = const_cast<Bytef*>(input.data() + fed);
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = capacity > 0 ? out.data_.get() + out.produced_ : &no_room;
        zs.avail_out = static_cast<uInt>(capacity - out.produced_);
        const int rc = inflate(&zs, Z_FINISH);
        out.produced_ = capacity - zs.avail_out;
        switch (rc) {
        case Z_STREAM_END:
            return out;
        case Z_OK:
        case Z_BUF_ERROR:
            break;
        case Z_NEED_DICT:
            return IoError(ErrorKind::Other, "deflate decompression error: requires a dictionary");
        case Z_MEM_ERROR:
            return decompressor_out_of_memory();
        default:
            return IoError(ErrorKind::Other, "deflate decompression error");
        }
        if (out.produced_ < capacity) {
            if (zs.avail_in == 0 && fed == input.size()) return out; // the stream was cut short
            continue;
        }
        if (capacity == size) return out; // cut at the declared size
        const std::size_t grown = std::min<std::size_t>(size, capacity * 2);
        auto* bigger = static_cast<std::uint8_t*>(std::realloc(out.data_.get(), grown));
        if (bigger == nullptr) return out_of_memory(grown);
        static_cast<void>(out.data_.release());
        out.data_.reset(bigger);
        capacity = grown;
    }
}

} // namespace qz
