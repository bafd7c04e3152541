#include "core/zlib_stream.hpp"

#include <algorithm>
#include <climits>

namespace qz {

namespace {

// The most input zlib is given at once: a call that takes it in bit by bit without output (a
// run of empty blocks) returns after that much, so that the caller can ask whether to stop.
constexpr std::size_t input_per_call = std::size_t{1} << 20;

} // namespace

ZlibStream::~ZlibStream() {
    if (ready_) inflateEnd(&z_);
}

bool ZlibStream::init() noexcept {
    return ready_ = inflateInit(&z_) == Z_OK;
}

int ZlibStream::inflate(std::uint8_t* out, std::size_t room, int flush,
                        std::size_t& written) noexcept {
    if (z_.avail_in == 0 && fed_ < input_.size()) {
        const std::size_t n = std::min(input_.size() - fed_, input_per_call);
        z_.next_in = const_cast<Bytef*>(input_.data() + fed_);
        z_.avail_in = static_cast<uInt>(n);
        fed_ += n;
    }
    const auto avail = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    z_.next_out = room > 0 ? out : &no_room_;
    z_.avail_out = avail;
    const int rc = ::inflate(&z_, flush);
    written = avail - z_.avail_out;
    return rc;
}

void ZlibStream::restart() noexcept {
    inflateReset(&z_);
    z_.next_in = nullptr;
    z_.avail_in = 0;
    fed_ = 0;
}

} // namespace qz
