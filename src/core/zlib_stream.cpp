#include "core/zlib_stream.hpp"

#include <algorithm>
#include <climits>

namespace qz {

ZlibStream::~ZlibStream() {
    if (ready_) inflateEnd(&z_);
}

bool ZlibStream::init() noexcept {
    return ready_ = inflateInit(&z_) == Z_OK;
}

int ZlibStream::inflate(std::uint8_t* out, std::size_t room, int flush,
                        std::size_t& written) noexcept {
    if (z_.avail_in == 0 && fed_ < input_.size()) {
        const std::size_t n = std::min<std::size_t>(input_.size() - fed_, UINT_MAX);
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
