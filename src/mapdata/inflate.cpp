#include "mapdata/inflate.hpp"

#include <algorithm>
#include <new>
#include <zlib.h>

namespace qz {

namespace {

// zlib is fed at most this much input a call.
constexpr std::size_t input_buffer_size = 32768;

class Inflater {
  public:
    Inflater() {
        if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream_); }
    z_stream& stream() noexcept { return stream_; }

  private:
    z_stream stream_{};
};

IoError corrupt() {
    return {ErrorKind::InvalidInput, "corrupt deflate stream"};
}

} // namespace

Result<InflatedData> inflate_zlib(std::span<const std::uint8_t> input) {
    Inflater inflater;
    z_stream& zs = inflater.stream();
    InflatedData out;
    // A first guess at the ratio; the buffer doubles from there, so the data is written once
    // and moved at most a logarithmic number of times.
    out.resize(std::clamp<std::size_t>(input.size() * 4, 4096, std::size_t{64} << 20));
    std::size_t fed = 0, produced = 0;
    while (true) {
        if (zs.avail_in == 0 && fed < input.size()) {
            const std::size_t n = std::min(input_buffer_size, input.size() - fed);
            zs.next_in = const_cast<Bytef*>(input.data() + fed);
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        if (produced == out.size()) out.resize(out.size() * 2);
        const std::size_t space =
            std::min<std::size_t>(out.size() - produced, std::size_t{1} << 30);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(space);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += space - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // No progress was possible. With every byte fed, the stream was cut short.
            if (zs.avail_in == 0 && fed == input.size()) break;
            if (zs.avail_in == 0 || zs.avail_out == 0) continue;
        }
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        return corrupt();
    }
    out.resize(produced);
    return out;
}

} // namespace qz
